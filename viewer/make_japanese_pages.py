#!/usr/bin/env python3
"""Writes the Japanese forms of the settings pages' dialog templates: each template of the given
resource scripts that has a Japanese caption below, copied with that caption and the Japanese
control texts below, under LANGUAGE LANG_JAPANESE; the control macros holding such a text are
defined again with it. Usage: make_japanese_pages.py OUTPUT.rc INPUT.rc..."""
import re
import sys

CAPTIONS = {
    # The settings dialog's pages.
    345: "HALYARD設定",
    311: "TVチャンネル登録",
    317: "チャンネル表示",
    320: "PC画面出力",
    316: "画質設定",
    347: "チューナー入力設定",
    348: "チューナー入力設定",
    309: "録画 / 保存先",
    319: "ファイル拡張子",
    318: "タイムシフト",
    353: "プログレッシブフィルタ",
    310: "HW-MPEG設定",
    314: "ビデオ",
    315: "オーディオ",
    341: "SW エンコード設定",
    349: "SW-MPEG設定",
    350: "ビデオ",
    351: "オーディオ",
    312: "ファイル再生",
    342: "DVD再生",
    313: "表示位置",
    336: "HESTLE設定",
    335: "その他",
    344: "パネルデザイン",
    406: "ファイル関連付け",
    407: "Lumio設定",
    # The settings sheet's card property dialogs.
    327: "全般",
    338: "全般",
    328: "全般",
    333: "全般",
    331: "全般",
    330: "受信周波数",
    334: "チャンネル表示",
    332: "表示位置",
    # The region dialog of the TV Channel page.
    321: "受信地域を選択してください",
    # The codec notice of the software encoding page.
    300: "ソフトウェアエンコーダ使用に関する許諾",
}

# Control texts with a Japanese form.
TEXTS = {
    '"Use the standard settings (&S)"': '"標準の設定を使用する(&S)"',
    # The codec notice.
    '"Please click ""agreement"" after understanding the following contents."':
        '"下記内容をご理解いただいた上で、「同意します」をクリックしてください。"',
    '"Agreement"': '"同意します"',
    '"Not agreement"': '"同意しません"',
    # The progressive filter page.
    '"Effective at the &Monitor."': '"ライブ視聴時に使用する(&M)"',
    '"Effective at the &Recording."': '"録画時に使用する(&R)"',
    '"Effective at the &TimeShift."': '"タイムシフト時に使用する(&T)"',
    '"Effective at the &Playback."': '"ファイル再生時に使用する(&P)"',
    '"Effective at the &DVD mode."': '"DVD再生時に使用する(&D)"',
    '"*Use of progressive filter a CPU power."': '"※プログレッシブフィルタを使用すると、CPUパワーを消費します。"',
    # The DVD playback page.
    '"DVD Navigator Selece:"': '"DVD ナビゲータ選択"',
    '"Ivarel DVD Navigator"': '"Ivarel DVD ナビゲータを使用する。(&I)"',
    '"Microsoft DVD Navigator"': '"Microsoft DVD ナビゲータを使用する。(&M)"',
    '"DVD Drive:"': '"DVD ドライブ"',
    '"DVD Drive &Letter"': '"優先するDVDドライブレター(&P)"',
    '"&Automatic reproduction of DVD-Video is confirmed."': '"DVD Videoの自動再生を有効にする。(&A)"',
    # The software MPEG main page.
    '"Recording Devices"': '"録画デバイス"',
    '"&Detail..."': '"詳細(&O)..."',
}

START = re.compile(r'^(\d+)\s+DIALOG(EX)?\b')


def templates(text):
    """(id, lines) of every dialog template of a resource script."""
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        m = START.match(lines[i])
        if not m:
            i += 1
            continue
        block = [lines[i]]
        i += 1
        depth = 0
        while i < len(lines):
            line = lines[i]
            block.append(line)
            i += 1
            word = line.strip()
            if word == 'BEGIN':
                depth += 1
            elif word == 'END':
                depth -= 1
                if depth == 0:
                    break
        yield int(m.group(1)), block


def translated(line):
    for english, text in TEXTS.items():
        line = line.replace(english, text)
    return line


def japanese(block, caption):
    out = []
    for line in block:
        if line.startswith('CAPTION '):
            line = 'CAPTION "%s"' % caption
        out.append(translated(line))
    return out


def macros(text):
    """(name, lines) of every #define of a resource script that holds a translated text."""
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        if not lines[i].startswith('#define '):
            i += 1
            continue
        block = [lines[i]]
        while lines[i].endswith('\\') and i + 1 < len(lines):
            i += 1
            block.append(lines[i])
        i += 1
        if any(english in line for line in block for english in TEXTS):
            yield block[0].split()[1].split('(')[0], [translated(line) for line in block]


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out = ['// Made by make_japanese_pages.py from the English templates.',
           '#pragma code_page(65001)', 'LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT', '']
    for path in argv[2:]:
        with open(path, encoding='utf-8') as f:
            text = f.read()
            for name, block in macros(text):
                out += ['#undef ' + name] + block + ['']
            for ident, block in templates(text):
                if ident in CAPTIONS:
                    out += japanese(block, CAPTIONS[ident]) + ['']
    out += ['LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US', '']
    text = '\n'.join(out)
    try:
        with open(argv[1], encoding='utf-8') as f:
            if f.read() == text:
                return 0  # unchanged: keep the file's time
    except OSError:
        pass
    with open(argv[1], 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
