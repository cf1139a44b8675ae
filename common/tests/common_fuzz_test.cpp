// Randomised INI files for a bounded time: CIniDocument never crashes, and what it saves reads
// back as the document read before it (nothing it reports as saved is damaged).
#include "IniDocument.h"
#include "RandomInput.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Starting texts that cover the awkward forms: mixed line ends, an unclosed section head, repeated
// sections and keys, a byte order mark, double-byte names. The last one is given a length because
// a plain literal would end at its first NUL.
const std::vector<std::string> kSeeds = {
    "; lead\r\n[General] tail\r\nName=Quorvex\r\n; no equals\r\nPath=C:\\Video\nCount=42\r\n[broken\r\n"
    "After=b\r\n\r\n[Other]\nk=v1\r\nlast=end",
    "[A]\r\nx=1\r\nx=3\r\n[A]\r\nx=2\r\nk=\r\n",
    "[S]\rk=1\r\rlast=2\r",
    "\xEF\xBB\xBF[A]\r\nk=\xE3\x83\x86\r\n[\xE3\x83\x86]\r\nx=\xE3\x82\xB9\r\n",
    "[\x83\x5D\x83\x5D]\r\nk=1\r\n[\x83\x5D]t\r\nk=2\r\n",
    std::string("[A]\r\nk=a\0b\r\nn\0x\r\nlast=1\r\n", 26),
};
// Pieces that carry meaning in an INI file, so mutations hit the parser's decisions more often
// than random bytes would. The lone "\x83" is a lead byte without its trail byte in code page 932.
const std::vector<std::string> kTokens = {"[", "]", "=", "\r\n", "\n", "\r", "[A]", "[S]", "k=", "x=",
                                          "last=", "\xEF\xBB\xBF", "\x83\x5D", "\x83", std::string(1, '\0'),
                                          "[\x83\x5D]", "\xE3\x83\x86", ";"};
// Names from the seeds mixed with ones that are empty or may be absent, so that "not found" must
// also stay the same after saving.
const std::vector<std::string> kSections = {"A", "S", "General", "Other", "\x83\x5D", "\x83\x5D\x83\x5D",
                                            "\xE3\x83\x86", "\x83\x65", "", "broken"};
const std::vector<std::string> kKeys = {"k", "x", "K", "Name", "Path", "Count", "last", "After", "", "n"};

// Keeps found apart from the value: a key that vanished and a key that became empty are different
// results.
struct Answer {
    bool found;
    std::string value;
    bool operator==(const Answer &o) const { return found == o.found && value == o.value; }
};

// When nothing is found the buffer is not read and the value is empty, so two misses compare
// equal.
Answer Ask(const CIniDocument &doc, const std::string &section, const std::string &key)
{
    char buf[512];
    bool found = doc.Find(section.c_str(), key.c_str(), buf, sizeof buf);
    return {found, found ? buf : ""};
}

} // namespace

// Each round mutates a seed, loads it, makes a few edits, notes the answers to many lookups,
// saves, loads the result and asks again. The messages carry seed and run number so that a failure
// can be traced to its input.
TEST(IniDocumentFuzz, SavedDocumentsReadBackAsTheyWere)
{
    CRandomInput rnd;
    const std::string dir = qvtest::FreshDirWindows("ini_fuzz");
    const std::string in = dir + "in.ini", out = dir + "out.ini", again = dir + "again.ini";
    unsigned runs = 0;
    while (rnd.TimeLeft()) {
        ++runs;
        const std::string text = rnd.Mutate(rnd.Pick(kSeeds), kTokens);
        qvtest::WriteFileText(in, text);
        CIniDocument doc;
        bool loaded = doc.Load(in.c_str());
        // Only an empty file may fail to load; any other content, however broken, must be
        // accepted.
        ASSERT_EQ(!text.empty(), loaded) << "seed " << rnd.Seed() << " run " << runs;
        std::vector<std::pair<std::string, std::string>> probes;
        // All 10 sections with all 10 keys: 100 lookups, to which the edits below add their own
        // names.
        for (const std::string &s : kSections)
            for (const std::string &k : kKeys)
                probes.push_back({s, k});
        for (size_t n = rnd.Below(4); n > 0; --n) {
            std::string s = rnd.OneIn(2) ? rnd.Pick(kSections) : rnd.Bytes(6);
            std::string k = rnd.OneIn(2) ? rnd.Pick(kKeys) : rnd.Bytes(6);
            std::string v = rnd.OneIn(4) ? "" : rnd.Bytes(12);
            // Random bytes may hold a NUL, where the C strings passed to Set end. Cutting here
            // keeps the probe and the call on the same name.
            s = s.c_str(), k = k.c_str(), v = v.c_str();
            // A refusal is a valid outcome for random names. Only a success with a non-empty value
            // must be found at once.
            bool set = doc.Set(s.c_str(), k.c_str(), v.c_str());
            if (set && !v.empty()) {
                EXPECT_TRUE(Ask(doc, s, k).found) << "set but not found: seed " << rnd.Seed() << " run " << runs;
            }
            // Added even when Set refused, since a refused name must read the same before and
            // after too.
            probes.push_back({s, k});
        }
        // Asked after the edits and before Save, so these answers describe exactly what is about
        // to be written.
        std::vector<Answer> before;
        for (const auto &p : probes)
            before.push_back(Ask(doc, p.first, p.second));

        ASSERT_TRUE(doc.Save(out.c_str())) << "seed " << rnd.Seed() << " run " << runs;
        const std::string saved = qvtest::ReadFileText(out);
        CIniDocument back;
        ASSERT_EQ(!saved.empty(), back.Load(out.c_str()));
        for (size_t i = 0; i < probes.size(); ++i) {
            Answer now = Ask(back, probes[i].first, probes[i].second);
            ASSERT_TRUE(before[i] == now) << "[" << probes[i].first << "] " << probes[i].second << ": "
                                          << before[i].value << " became " << now.value << " (seed "
                                          << rnd.Seed() << " run " << runs << ")\ninput: " << text;
        }
        // A document read from a saved file must save to the same bytes, so repeated saves don't
        // drift. An empty file is left out because it doesn't load.
        if (!saved.empty()) {
            ASSERT_TRUE(back.Save(again.c_str()));
            ASSERT_EQ(saved, qvtest::ReadFileText(again)) << "a second save differs: seed " << rnd.Seed() << " run " << runs;
        }
    }
    std::printf("%u files\n", runs);
}
