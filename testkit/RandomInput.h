// Randomised inputs for the file parsers' tests under Wine (no native fuzzer reaches them: they
// read through the Windows API). Mutates seed files with byte edits and dictionary tokens, for a
// bounded time: QV_FUZZ_SECONDS (default 15). QV_FUZZ_SEED repeats a run; the seed is printed.
#pragma once
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class CRandomInput {
public:
    CRandomInput()
    {
        const char *seedText = std::getenv("QV_FUZZ_SEED");
        const char *secondsText = std::getenv("QV_FUZZ_SECONDS");
        seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 0)) : GetTickCount() ^ GetCurrentProcessId();
        if (seed == 0)
            seed = 1;
        state = seed;
        budgetMs = (secondsText ? static_cast<DWORD>(std::atoi(secondsText)) : 15) * 1000;
        start = GetTickCount();
        std::printf("random input: QV_FUZZ_SEED=%u, %u s\n", static_cast<unsigned>(seed),
                    static_cast<unsigned>(budgetMs / 1000));
    }

    uint32_t Seed() const { return seed; }
    bool TimeLeft() const { return GetTickCount() - start < budgetMs; }

    // xorshift32
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    size_t Below(size_t n) { return n ? Next() % n : 0; }
    bool OneIn(unsigned n) { return Below(n) == 0; }

    // Random bytes, biased towards the ones parsers treat specially.
    std::string Bytes(size_t maxLength)
    {
        static const char kSpecial[] = "[]=\"\r\n\t ;:_0123456789\x1a\x81\x83\x5d\x5c\xef\xbb\xbf";
        std::string s(Below(maxLength + 1), '\0');
        for (char &c : s)
            c = OneIn(2) ? kSpecial[Below(sizeof kSpecial)] : static_cast<char>(Next());
        return s;
    }

    // One to eight edits of text: bit flips, byte sets, inserts, deletes, repeats of a run,
    // dictionary tokens, and cuts.
    std::string Mutate(std::string text, const std::vector<std::string> &tokens)
    {
        for (size_t edits = 1 + Below(8); edits > 0; --edits) {
            size_t at = Below(text.size() + 1);
            switch (Below(8)) {
            case 0:
                if (at < text.size())
                    text[at] = static_cast<char>(text[at] ^ (1 << Below(8)));
                break;
            case 1:
                if (at < text.size())
                    text[at] = static_cast<char>(Next());
                break;
            case 2:
                text.insert(at, Bytes(4));
                break;
            case 3:
                text.erase(at, Below(16));
                break;
            case 4: {
                std::string run = text.substr(at, Below(64));
                for (size_t n = Below(4); n > 0; --n)
                    text.insert(at, run);
                break;
            }
            case 5:
            case 6:
                if (!tokens.empty())
                    text.insert(at, tokens[Below(tokens.size())]);
                break;
            default:
                if (OneIn(4))
                    text.resize(at);
                break;
            }
        }
        if (text.size() > 64 * 1024)
            text.resize(64 * 1024);
        return text;
    }

    template <class T> const T &Pick(const std::vector<T> &items) { return items[Below(items.size())]; }

private:
    uint32_t seed, state;
    DWORD budgetMs, start;
};
