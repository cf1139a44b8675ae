/*
 * Turns text ids and encoder error codes into English or Japanese text, and finds icons and dialog
 * templates in the program's own executable. English texts come straight from constant tables; the
 * Japanese tables are converted from UTF-8 on first use and then kept until the process ends. One
 * test of the user's interface language decides for strings, errors, labels and dialogs alike,
 * while the functions ending in "In" take that choice from the caller. A string id without a
 * Japanese text falls back to English and an unknown one to an empty string, but an error code
 * outside its table gives null.
 */
#include "ManagerStrings.h"
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One text under its id. Rows are found by id and not by position, so they may stand in any order
// and a table may leave ids out.
struct Entry {
    unsigned id;
    const char *text;
};

// The full set, and the fallback for ids that kJapanese lacks. The caller fills in the
// placeholders without knowing which language it got, so both texts of an id must take the same
// arguments in the same order: IDS_SUMMARY, for example, has three numbers and then a string in
// both tables.
const Entry kStrings[] = {
    {IDS_TITLE, "Grenlo MainWindow"},
    {IDS_MEDIA_SUITE_PROMPT, "file name"},
    {IDS_PROCESSING_EXISTS,
     "Processing exist.  Wait to use monitoring function until the processing ends."},
    {IDS_RECORDING, "Recording."},
    {IDS_COULD_NOT_START, "Recording process could not start."},
    {IDS_DEVICE_FAILED, "Device failed to be initialized."},
    {IDS_START, " [ Start Recording ]"},
    {IDS_SUMMARY, "  Start Time  %02u : %02u   Duration :  %u min   Title : %s "},
    {IDS_FILE, "  Filename  -- %s"},
    {IDS_RESULT, "  Result  -- "},
    {IDS_DETAIL, "             "},
    {IDS_ERR_RECORDING, "Error occured in recording process."},
    {IDS_ERR_TIMER, "Error occured in timer object."},
    {IDS_ERR_INIT, "Error occured in initialization."},
    {IDS_ERR_FILE_NAME, "Specified file name is illegal."},
    {IDS_ERR_REC_INIT, "Error occured in recording initialization."},
    {IDS_ERR_ELAPSED, "Designated recording time had elapsed."},
    {IDS_ERR_CREATE_FILE, "Failed to create the specified file."},
    {IDS_RUNNING_SUMMARY,
     "%s\n\n  StartTime : %u : %u   \n  Duration : %u min\n  Channel : %s      "},
    {IDS_SUSPEND, "  Suspend now."},
    {IDS_HIBERNATE, "  Hibernate now"},
    {IDS_LOGOFF, "  Log off now."},
    {IDS_POWEROFF, "  Power off now."},
    {IDS_REBOOT, "  Reboot now."},
    {IDS_SHUTDOWN, "  Shutdown now."},
    {IDS_BITRATE_NOTE, "Data failed in bit rate control exists.  Process will continue."},
    {IDS_ERR_NAME_CONFIG, "File name configuration failed."},
    {IDS_VANTREL_INFO, "Create Vantrel import info."},
    {IDS_OUTPUT_FILE, "    Output file  -- %s"},
    {IDS_NO_COMPOSITE, "Composit not supported."},
    {IDS_NO_SVIDEO, "S-VIDEO not supported."},
    {IDS_NO_TUNER, "Tuner not supported."},
    {IDS_USE_VANTREL, "    Use Vantrel."},
    {IDS_NO_VANTREL_INFO, "Cannot create Vantrel import info."},
    {IDS_VANTREL_ERROR, "Vantrel exec error."},
    {IDS_BAD_DESKTOP, "    Invalid desktop for Vantrel execute."},
    {IDS_DISABLED, "    This task was disabled."},
    {IDS_RETRY_START, " [ Start Recording  -- retry %u -- ]"},
    {IDS_COUNTDOWN, "%d sec."},
    {IDS_PROGRAM_NAME, "Grenlo"},
    {IDS_PROGRAM_SHORT, "Grenlo"},
    {IDS_HESTLE_QUESTION,
     "HESTLE is used for \"HESTLE Control\".\n\nAre you sure you want to exit \"HESTLE Control\"?"},
    {IDS_ASK_STOP, "Do you want to stop the recording?"},
    {IDS_ASK_EXTEND,
     "Extend the recording by %1 minutes in all; it becomes %2 minutes long.\nExtend it?"},
    {IDS_SPLASH_SEARCH, "Search device."},
    {IDS_SPLASH_INITIALIZE, "Initialize device."},
    {IDS_SPLASH_PRESET, "Preset to the device."},
    {IDS_SPLASH_WINDOW, "Creating the Window."},
    {IDS_SPLASH_OVERLAY, "Creating the Overlay."},
    {IDS_SPLASH_POSITION, "Update position."},
    {IDS_INFO_FONT, "Arial"},
    {IDS_INFO_STATION, "Station: %s"},
    {IDS_INFO_CHANNEL, "Channel: %s"},
    {IDS_INFO_INPUT, "Input: %s"},
    {IDS_INFO_START, "Start time: %u h %u min"},
    {IDS_INFO_DURATION, "Duration: %u h %u min"},
    {IDS_INFO_EXTENSION, "Extension: %u h %u min"},
    {IDS_INFO_FILE, "File: %s%s"},
    {IDS_INFO_ALBUM, "Album: %s%s"},
    {IDS_INFO_NO_ALBUM, "No album registration."},
    {IDS_TIP_DETAILS, "Recording information"},
    {IDS_TIP_EXTEND, "Extend by 5 minutes"},
    {IDS_TIP_STOP, "Stop the recording"},
    {IDS_TIP_PLAY, "Play while recording"},
    {IDS_NO_PRESET, "No preset channel exists."},
    {IDS_NO_CHANNELS, "Channel information does not exist."},
    {IDS_INVALID_ENVIRONMENT, "Invalid for this environment."},
    {IDS_SIZE_720, "Size  %u x %u (&7)"},
    {IDS_SIZE_640, "Size  %u x %u (&6)"},
    {IDS_SIZE_352, "Size  %u x %u (&3)"},
    {IDS_NO_LIBRARY, "Cannot load the necessary library."},
    {IDS_ENTER_URL, "Enter the URL of the TV guide."},
    {IDS_NO_EXTENSION, "iEPG information extension not found. No relation will be made."},
    {IDS_NO_URL, "No URL is set, so no extension will be associated."},
    {IDS_INPUT_COMPOSITE, "Composite"},
    {IDS_INPUT_SVIDEO, "S-VIDEO"},
    {IDS_INPUT_TUNER, "Tuner"},
};

// The Japanese table (UTF-8 here; handed out in the ANSI code page).
const Entry kJapanese[] = {
    {IDS_SIZE_720, "サイズ  %u x %u (&7)"},
    {IDS_SIZE_640, "サイズ  %u x %u (&6)"},
    {IDS_SIZE_352, "サイズ  %u x %u (&3)"},
    {IDS_START, "\u3000[ 予約処理を実行します ]"},
    {IDS_RETRY_START, "\u3000[ 予約処理を実行します -- リトライ %u 回目 -- ]"},
    {IDS_SUMMARY, "\u3000\u3000録画開始  %02u 時%02u 分\u3000から  %u 分間\u3000%s\u3000を録画します"},
    {IDS_FILE, "\u3000\u3000設定ファイル  -- %s"},
    {IDS_OUTPUT_FILE, "\u3000\u3000出力ファイル  -- %s"},
    {IDS_RESULT, "\u3000\u3000結果  -- "},
    {IDS_DETAIL, "             "},
    {IDS_HIBERNATE, "  休止状態に移行します"},
    {IDS_SUSPEND, "  スタンバイモードへ移行します"},
    {IDS_REBOOT, "  再起動します"},
    {IDS_SHUTDOWN, "  Windowsを終了します"},
    {IDS_POWEROFF, "  パワーオフします"},
    {IDS_LOGOFF, "  ログアウトします"},
    {IDS_COUNTDOWN, "%d\u3000秒後"},
    {IDS_ASK_STOP, "録画処理を中断しますか?"},
    {IDS_ASK_EXTEND, "合計 %1分間延長します。録画時間は %2\u3000分になります。\n延長をしますか？"},
    {IDS_SPLASH_SEARCH, "デバイスの検索中"},
    {IDS_SPLASH_INITIALIZE, "デバイスの初期化中"},
    {IDS_SPLASH_PRESET, "デバイスへの設定中"},
    {IDS_SPLASH_WINDOW, "ウィンドウの作成中"},
    {IDS_SPLASH_OVERLAY, "オーバーレイの作成中"},
    {IDS_SPLASH_POSITION, "位置情報の更新"},
    {IDS_INFO_FONT, "ＭＳ ゴシック"},
    {IDS_INFO_STATION, "放送局: %s"},
    {IDS_INFO_CHANNEL, "チャンネル: %s"},
    {IDS_INFO_INPUT, "入力: %s"},
    {IDS_INFO_START, "開始時間: %u 時 %u 分"},
    {IDS_INFO_DURATION, "録画時間: %u 時間 %u 分"},
    {IDS_INFO_EXTENSION, "延長時間: %u 時間 %u 分"},
    {IDS_INFO_FILE, "File: %s%s"},
    {IDS_INFO_ALBUM, "Album: %s%s"},
    {IDS_INFO_NO_ALBUM, "アルバムへの登録はおこないません"},
    {IDS_TIP_DETAILS, "録画情報の表示"},
    {IDS_TIP_EXTEND, "5分延長"},
    {IDS_TIP_STOP, "録画の中止"},
    {IDS_TIP_PLAY, "追っかけ再生"},
    {IDS_NO_PRESET, "プリセットされているチャンネルが存在しません"},
    {IDS_NO_CHANNELS, "チャンネルの情報が存在しません。"},
    {IDS_ENTER_URL, "TV番組表のURLを入力してください。"},
    {IDS_NO_EXTENSION, "iEPG情報の拡張子がわからないので関連付けを行いません"},
    {IDS_NO_URL, "URLが設定されていないため、拡張子の関連付けは行いません。"},
    {IDS_INPUT_COMPOSITE, "コンポジット"},
    {IDS_INPUT_TUNER, "チューナー"},
};

// The position is the error code: 0 is "Recording is done." and 26 is "Timeout error.". A text
// inserted or removed in the middle would shift the meaning of every later code, here and in
// kJapaneseErrors.
const char *const kErrors[] = {
    "Recording is done.",
    "Operation not completed.",
    "System error.",
    "Operation has been completed.",
    "Invalid event handle.",
    "Function not supported.",
    "Invalid session type.",
    "Invalid session option.",
    "Invalid address.",
    "Exceeded limit.",
    "Invalid handle.",
    "Invalid stream.",
    "Invalid buffer.",
    "Invalid message.",
    "The request has been canceled.",
    "The specified event handle is currently used.",
    "Buffer initialization error.",
    "Message error.",
    "Parameter incorrect.",
    "Hardware error.",
    "Memory allocation error.",
    "Invalid event.",
    "Invalid status.",
    "The stream has been assigned already.",
    "Invalid frame type.",
    "Insufficient buffers.",
    "Timeout error.",
    "Invalid codec status.",
    "Invalid stream format.",
    "Invalid operation.",
    "Overflow error.",
    "Underflow has occurred.",
    "Session canceled.",
    "Microcode not found.",
    "Audio microcode not found.",
    "Invalid bit stream format.",
    "Reached the end of bitstream while seeking.",
    "Not enough disk space.",
    "The stream has been broken.",
    "Internal error has occurred.",
    "The buffer has not been filled.",
    "No video input.",
    "Device not found.",
    "You have a limited access to the file.",
    "Overrun error.",
    "Underrun error.",
    "Device error.",
    "The encoded data is invalid, or some parts of the data are lost.\n",
    "Event loss.",
    "Unrecoverble error.",
    "Error occured.",
    "Bit rate control failed.",
    "Few frames could not be encoded.",
    "Copy protected",
};

// Runs parallel to kErrors, index by index, so both arrays have to be changed together.
const char *const kJapaneseErrors[] = {
    "録画が終了しました", "操作が完了していません。", "H/W\u3000が使用できません",
    "操作は既に完了しました。", "イベントハンドルが無効です。", "サポートされていない機能です。",
    "セッションの種類が無効です。", "セッションのオプションが無効です。", "アドレスが無効です。",
    "制限値を超えています。", "ハンドルが無効です。", "ストリームが無効です。",
    "バッファが無効です。", "メッセージが無効です。", "指定された要求が取り消されました。",
    "H/Wが使用されています。", "バッファの初期化に失敗しました。", "メッセージに関するエラー",
    "パラメータが正しくありません。", "ハードウェアに関するエラー", "メモリの確保に失敗しました。",
    "イベントが無効です。", "ステータスが無効です。", "ストリームが既に指定された状態です。",
    "フレームの種類が無効です。", "バッファサイズが不十分です。", "タイムアウトが発生しました。",
    "コーデックのステータスが無効です。", "ストリームの形式が無効です。", "操作が無効です。",
    "オーバーフローが発生しました。", "アンダーフローが発生しました。",
    "セッションがキャンセルされました。", "マイクロコードが見つかりません。",
    "オーディオ用マイクロコードが見つかりません。", "ビットストリーム形式が無効です。",
    "ビットストリームの最後に達しました。", "ディスクに空き領域がありません",
    "ストリームが破棄されました。", "内部エラーが発生しました。",
    "バッファが完全に満たされませんでした。", "ビデオ信号が入力されていません。",
    "デバイスが見つかりません。", "ファイルへのアクセスが制限されています",
    "オーバーランが発生しました。", "アンダーランが発生しました。",
    "デバイスエラーが発生しました。", "エンコードされたデータが欠落しました",
    "イベントエラーが発生しました。", "回復不可能なエラーが発生しました。",
    "警告エラーが発生しました。", "ビット・レート・コントロールに失敗しました。",
    "数フレームがエンコードできませんでした。", "コピープロテクトがかかっています",
};
// Both are arrays of pointers, so equal sizes mean equal counts, whatever the text lengths.
// EncoderErrorTextIn relies on this: it checks a code against kErrors only and then indexes the
// Japanese list with it. The order of the texts is not checked here.
static_assert(sizeof kJapaneseErrors == sizeof kErrors, "one Japanese text per error");

// A UTF-8 text in the ANSI code page.
std::string ToAnsi(const char *utf8)
{
    // A source length of -1 makes the count include the terminating null. "5分延長" is 10 bytes of
    // UTF-8 and gives n = 5: four characters and the null.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    // A failed measurement returns 0; one null character is kept even then, so that &w[0] and the
    // reads through c_str() stay valid and the result is an empty string.
    std::wstring w(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], n);
    // Characters that the ANSI code page lacks are replaced by the system's default character. In
    // code page 932 the example needs m = 8: one byte for the digit, six for the three kanji and
    // one for the null.
    int m = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string a(m > 0 ? m : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &a[0], m, nullptr, nullptr);
    // Drops the null that was counted in m, so that size() is the text length: 7 in the example.
    // Otherwise text appended to the result would land behind an embedded null.
    a.resize(strlen(a.c_str()));
    return a;
}

// The Japanese texts in the ANSI code page, made once (the recording callback's threads read
// them too).
struct JapaneseTexts {
    // Keyed by id. Should an id occur twice in kJapanese, the later row wins, whereas the search
    // through kStrings stops at the first.
    std::map<unsigned, std::string> strings;
    // Filled in table order, so the index remains the error code.
    std::vector<std::string> errors;
    JapaneseTexts()
    {
        for (const Entry &e : kJapanese) strings[e.id] = ToAnsi(e.text);
        for (const char *e : kJapaneseErrors) errors.push_back(ToAnsi(e));
    }
};
const JapaneseTexts &Japanese()
{
    // Initialization of a local static is thread-safe since C++11: threads arriving together wait
    // until one has built the tables. They are constant afterwards, so reading needs no lock and
    // the c_str() pointers handed out stay valid until the statics are destroyed at exit. Nothing
    // is converted unless a Japanese text is asked for.
    static const JapaneseTexts texts;
    return texts;
}

}  // namespace

// LR_SHARED leaves the icon with the system, so the caller must not destroy it. A size of 0 takes
// the resource's own size, as LR_DEFAULTSIZE is not given. Null when the icon cannot be loaded.
HICON ManagerIcon(int id, int size)
{
    return static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, LR_SHARED));
}

// The template lies in the loaded module's own memory: the caller neither frees nor changes it.
// Null when no dialog has this id.
const DLGTEMPLATE *ManagerDialogTemplate(unsigned id)
{
    HMODULE module = GetModuleHandleA(nullptr);
    // Asks for the dialog by explicit language, so that it follows the same test as the strings.
    // The ids are 0x0411 for Japanese and 0x0409 for US English.
    const LANGID language = ManagerTextsJapanese() ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                                   : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    HRSRC r = FindResourceExA(module, RT_DIALOG, MAKEINTRESOURCEA(id), language);
    // Without a match, the system's usual language search picks a version. Note the argument
    // order: FindResourceExA takes the type before the name, FindResourceA the name before the
    // type.
    if (!r) r = FindResourceA(module, MAKEINTRESOURCEA(id), RT_DIALOG);
    return r ? static_cast<const DLGTEMPLATE *>(LockResource(LoadResource(module, r))) : nullptr;
}

bool ManagerTextsJapanese()
{
    // Compares the primary language alone, the low 10 bits: 0x0411 gives 0x11, LANG_JAPANESE. This
    // is the interface language, not the ANSI code page, and the two can differ. It is asked anew
    // at each call and not stored.
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

// The result is never null and belongs to the tables, so it must not be freed.
const char *ManagerStringIn(unsigned id, bool japanese)
{
    if (japanese) {
        auto found = Japanese().strings.find(id);
        // An id missing here goes on to the English table: IDS_INPUT_SVIDEO gives "S-VIDEO" in
        // both languages.
        if (found != Japanese().strings.end()) return found->second.c_str();
    }
    for (const Entry &e : kStrings)
        if (e.id == id) return e.text;
    return "";
}

// Unlike the string lookup, this returns null for an unknown code, so the caller must test the
// result before printing it.
const char *EncoderErrorTextIn(int error, bool japanese)
{
    // The element count is unsigned; the cast keeps the comparison signed. Valid codes are 0 to
    // 53.
    if (error < 0 || error >= static_cast<int>(sizeof kErrors / sizeof kErrors[0])) return nullptr;
    return japanese ? Japanese().errors[error].c_str() : kErrors[error];
}

// For labels whose two texts stand at the call and not in the tables. The Japanese one is
// converted at every call, and the caller owns the returned copy; a c_str() taken from the
// temporary is gone at the end of the statement.
std::string UiLabel(const char *english, const char *japaneseUtf8)
{
    return ManagerTextsJapanese() ? ToAnsi(japaneseUtf8) : std::string(english);
}

const char *ManagerString(unsigned id)
{
    return ManagerStringIn(id, ManagerTextsJapanese());
}

const char *EncoderErrorText(int error)
{
    return EncoderErrorTextIn(error, ManagerTextsJapanese());
}
