/*
 * Drives a private copy of the library through a test: load it, start a session, queue output
 * buffers, drain them, stop two sources and read the traffic log. Open comes first, since it fills
 * the function pointers and the log path that the other methods use. For a drain, Give must run
 * before Run, because it creates the completion object that Run waits with.
 */
#include "DllCard.h"
#include "StreamDrain.h"
#include "TestKit.h"
#include "Kov72Device.h"
#include <cstdio>
#include <cstdlib>

using namespace zorbin;

bool DllCard::Open(const std::string &tag, const std::string &settings)
{
    const std::string dir = qvtest::OutputPath("") + tag;
    CreateDirectoryA(qvtest::UnixToWindowsPath(dir).c_str(), nullptr);
    const std::string copy = qvtest::UnixToWindowsPath(dir + "/Zorbin.dll");
    // A separate path makes Windows load a separate module with its own globals; FALSE lets the
    // copy replace one left by an earlier run.
    CopyFileA(qvtest::BinaryPathWindows("Zorbin.dll").c_str(), copy.c_str(), FALSE);
    traffic = qvtest::UnixToWindowsPath(dir + "/traffic.txt");
    DeleteFileA(traffic.c_str());
    // Set before loading, so the copy finds it. The variable belongs to the whole process, so the
    // next Open replaces it.
    SetEnvironmentVariableA(kov72::kSimulatorVariable, (settings + ";log=" + traffic).c_str());
    if (!Load(copy.c_str())) return false;
    // Looks exports up by ordinal; a missing one gives null, which the final return turns into
    // false. Nothing checks that an ordinal fits the signature it is cast to.
    auto get = [&](int n) {
        return reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(n)));
    };
    SetAudioSettings = reinterpret_cast<decltype(SetAudioSettings)>(get(19));
    GetAudioLevels = reinterpret_cast<decltype(GetAudioLevels)>(get(88));
    GetCounters = reinterpret_cast<decltype(GetCounters)>(get(14));
    SetStreamFormat = reinterpret_cast<decltype(SetStreamFormat)>(get(80));
    DataControl = reinterpret_cast<decltype(DataControl)>(get(54));
    SetVideoEncodeParams = reinterpret_cast<decltype(SetVideoEncodeParams)>(get(23));
    SetAudioEncodeParams = reinterpret_cast<decltype(SetAudioEncodeParams)>(get(18));
    SetFrameParams = reinterpret_cast<decltype(SetFrameParams)>(get(70));
    CreateRequest = reinterpret_cast<decltype(CreateRequest)>(get(41));
    SubmitRequest = reinterpret_cast<decltype(SubmitRequest)>(get(28));
    FreeRequest = reinterpret_cast<decltype(FreeRequest)>(get(56));
    MuxCreate = reinterpret_cast<decltype(MuxCreate)>(get(63));
    MuxDestroy = reinterpret_cast<decltype(MuxDestroy)>(get(61));
    return SetAudioSettings && GetAudioLevels && GetCounters && SetStreamFormat && DataControl &&
           SetVideoEncodeParams && SetAudioEncodeParams && SetFrameParams && CreateRequest &&
           SubmitRequest && FreeRequest && MuxCreate && MuxDestroy;
}

// Text after the last newline is not returned, and a log that cannot be opened gives an empty
// list.
std::vector<std::string> DllCard::Traffic() const
{
    std::vector<std::string> lines;
    std::string line;
    if (FILE *f = fopen(traffic.c_str(), "rb")) {
        for (int ch; (ch = fgetc(f)) != EOF;) {
            if (ch != '\n') {
                line += char(ch);
                continue;
            }
            lines.push_back(line);
            line.clear();
        }
        fclose(f);
    }
    return lines;
}

void *DllCard::Started(uint32_t options)
{
    void *s = nullptr;
    if (Attach() != 0 || OpenSession(1, options, &s) != 0) return nullptr;
    if (AttachBoard(s, 1, 0, nullptr) != 0 || Start(s, 0, 0, 0) != 0) {
        CloseSession(s, 0);
        Detach();
        return nullptr;
    }
    return s;
}

bool DllCard::StopTogether(void *s, uint32_t first, uint32_t second)
{
    RequestBlock *stops[2] = {};
    CompletionObject *done[2] = {};
    const uint32_t sources[2] = {first, second};
    bool ok = true;
    // Both stops are submitted before either is waited for, so they can overlap; a single loop
    // would run them one after the other.
    for (int i = 0; i < 2; ++i) {
        CreateCompletion(s, 0x1, &done[i]);
        CreateRequest(s, sources[i], &stops[i], nullptr);
        stops[i]->type = 8;
        stops[i]->args[0] = sources[i];
        stops[i]->args[1] = 1;
        // The call stands before ok, so the second stop is submitted even when the first was
        // refused.
        ok = SubmitRequest(s, stops[i], done[i]) == 1 && ok;
    }
    for (int i = 0; i < 2; ++i) {
        // The result is read only once the event is signalled, and ok comes last so that both
        // stops are waited for.
        ok = WaitForSingleObject(done[i]->event, 20000) == WAIT_OBJECT_0 && stops[i]->result == 0 &&
             ok;
        FreeRequest(s, stops[i]);
        FreeCompletion(s, done[i]);
    }
    return ok;
}

void Drain::Give(DllCard &z, void *s, uint32_t videoStream, uint32_t audioStream)
{
    for (size_t i = 0; i < descs.size(); ++i) {
        // Even buffers go to video and odd ones to audio, 32 each. A stream of 0 leaves its half
        // unused.
        const uint32_t stream = i % 2 ? audioStream : videoStream;
        if (!stream) continue;
        descs[i].data = memory[i].data();
        descs[i].capacity = 0x8000;
        z.ReadStream(s, stream, &descs[i]);
    }
    z.CreateCompletion(s, 0, &c);
}

void Drain::Run(DllCard &z, void *s, DWORD ms, HANDLE stop)
{
    DrainStreams(z, s, c, ms, stop, [&](uint32_t stream, const zorbin::BufferDescriptor &b) {
        // Sorting relies on the video stream being 6; bytes are appended, so repeated runs
        // accumulate.
        std::vector<uint8_t> &to = stream == 6 ? video : audio;
        to.insert(to.end(), b.data, b.data + b.length);
    });
}
