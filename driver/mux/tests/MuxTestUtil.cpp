/*
 * Supplies encoded test streams on demand: a name is looked up in a table of ffmpeg arguments, and
 * the encoder runs only if the cache does not hold the file yet.
 */
#include "MuxTestUtil.h"
#include <cstdlib>

std::string Media(const std::string &name)
{
    // The settings go with Codec in ZunMuxTest.cpp: -g 12 -bf 2 stands for gopN 12 and gopM 3, and
    // the MPEG-2 buffer of 1835008 bits is 112 * 16384, its vbvSize.
    static const struct {
        const char *name, *args;
    } kMedia[] = {
        {"v2_25.m2v",
         "-f lavfi -i testsrc=size=352x288:rate=25 -t 4 -c:v mpeg2video -b:v 1500k -minrate 1500k "
         "-maxrate 1500k -bufsize 1835008 -g 12 -bf 2 -f mpeg2video"},
        {"v1_25.m1v",
         "-f lavfi -i testsrc=size=352x288:rate=25 -t 4 -c:v mpeg1video -b:v 1150k -minrate 1150k "
         "-maxrate 1150k -bufsize 327680 -g 12 -bf 2 -f mpeg1video"},
        {"v2_30.m2v",
         "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 4 -c:v mpeg2video -b:v 4000k "
         "-minrate 4000k -maxrate 4000k -bufsize 1835008 -g 15 -bf 2 -f mpeg2video"},
        {"a48.mp2",
         "-f lavfi -i sine=frequency=1000:sample_rate=48000 -ac 2 -t 4 -c:a mp2 -b:a 192k -f mp2"},
        {"a44.mp2",
         "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 4 -c:a mp2 -b:a 224k -f mp2"},
    };
    const std::string dir = qvtest::CacheDir("zmux_media");
    for (const auto &m : kMedia) {
        if (name != m.name) continue;
        const std::string path = dir + name;
        const std::string native = qvtest::UnixToWindowsPath(path);
        if (!qvtest::FileExists(native)) {
            // A temporary name of this shell's own (several tests may make the same media at
            // once), renamed into place when complete.
            qvtest::RunHostCommand("t=" + qvtest::ShellQuote(path) +
                                   ".tmp.$$; ffmpeg -nostdin -v error -y " + std::string(m.args) +
                                   " \"$t\" && mv \"$t\" " + qvtest::ShellQuote(path));
        }
        // The host shell works on path, this program on native. A failed encode is not renamed, so
        // the next call tries again.
        return native;
    }
    // An unknown name gives an empty path.
    return std::string();
}
