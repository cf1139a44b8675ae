/*
 * Loads the two encoder libraries, obtains a client id and picks a card, counting references so
 * that several holders share one session. The first Acquire() does this work and the last
 * Release() undoes it. Encoder calls go through Call(), which passes the id first, so library and
 * id must be in place before ChooseCard() queries the boards.
 */
#include "EncoderSession.h"
#include <vector>

bool EncoderSession::Acquire(int wantedCard)
{
    if (references_ == 0) {
        char saved[MAX_PATH] = {}, folder[261] = {};
        GetCurrentDirectoryA(MAX_PATH, saved);
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", 0, KEY_READ, &key) ==
            ERROR_SUCCESS) {
            DWORD size = 260, type = 0;
            if (RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE *>(folder),
                                 &size) != ERROR_SUCCESS)
                folder[0] = 0;
            RegCloseKey(key);
        }
        // The libraries are loaded by bare name and the search includes the current directory, so
        // it is switched for the two loads and then put back.
        if (folder[0]) SetCurrentDirectoryA(folder);
        encoder_ = LoadLibraryA("Yarnel.dll");
        utility_ = LoadLibraryA("Brakel.dll");
        SetCurrentDirectoryA(saved);
        if (!encoder_ || !utility_) {
            if (encoder_) FreeLibrary(encoder_);
            if (utility_) FreeLibrary(utility_);
            encoder_ = utility_ = nullptr;
            return false;
        }
        cardNumber_ = wantedCard;
        int id = 0;
        auto getId = reinterpret_cast<decltype(&ENC_GET_ID)>(
            reinterpret_cast<void *>(GetProcAddress(encoder_, "ENC_GET_ID")));
        if (!getId || getId(&id) != 0) id = 0;
        sessionId_ = static_cast<uint32_t>(id);
        // Counted before the card is chosen, so that Release() in the failure branch runs its full
        // cleanup.
        references_ = 1;
        if (id == 0 || !ChooseCard()) {
            Release();
            return false;
        }
        return true;
    }
    // A further holder shares the card already chosen; its wantedCard is ignored.
    ++references_;
    return true;
}

void EncoderSession::Release()
{
    if (references_ <= 0) return;
    if (--references_ > 0) return;
    // The id goes back while the library is still loaded, since Call() looks the function up
    // there.
    if (Id()) ENC(*this, ENC_RELEASE_ID);
    FreeLibrary(encoder_);
    FreeLibrary(utility_);
    encoder_ = utility_ = nullptr;
    sessionId_ = 0;
}

int EncoderSession::ChooseCard(int count, int wanted, const CardInfo *cards,
                               bool (*accept)(void *, int), void *ctx)
{
    auto free = [&](int i) {
        return cards[i].read && cards[i].flags != 0 && cards[i].useCount == 0;
    };
    // With count 2 and wanted 2, card 2 is tried first if it is free and has flag bit 1 set. If
    // its use count is 1, the loop below tries card 1. accept comes last because it selects the
    // card in the encoder.
    if (count > 1 && wanted >= 1 && wanted <= count && free(wanted) && (cards[wanted].flags & 1) &&
        accept(ctx, wanted))
        return wanted;
    for (int i = 1; i <= count; ++i)
        if (free(i) && accept(ctx, i)) return i;
    return 0;
}

bool EncoderSession::ChooseCard()
{
    Codec_Config c{};
    c.board = 0;
    if (ENC(*this, ENC_Get_Codec_Config, &c) != 0 || c.boardCount <= 0) return false;
    codecCount_ = c.boardCount;
    // Boards are numbered from 1, hence the extra entry; one that cannot be queried keeps read
    // false and is passed over.
    std::vector<CardInfo> cards(static_cast<size_t>(codecCount_) + 1, CardInfo{false, 0, 0});
    for (int i = 1; i <= codecCount_; ++i) {
        Codec_Config one{};
        one.board = i;
        if (ENC(*this, ENC_Get_Codec_Config, &one) == 0)
            cards[i] = CardInfo{true, one.flags, one.useCount};
    }
    int chosen = ChooseCard(
        codecCount_, cardNumber_, cards.data(),
        [](void *ctx, int card) {
            auto *self = static_cast<EncoderSession *>(ctx);
            return ENC(*self, ENC_Set_Codec_Number, card) == 0;
        },
        this);
    cardNumber_ = chosen;
    return chosen != 0;
}
