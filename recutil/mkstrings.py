#!/usr/bin/env python3
"""Writes the English and Japanese string tables of strings.tsv as a resource script, and with
two more arguments the English and Japanese copies of the dialogs of a dialog source.

Every non-ASCII character becomes a wide escape, so the compiler never has to decode
multibyte text (a Shift_JIS trail byte 0x5C would read as a backslash). Each Japanese text
must be representable in code page 932."""
import re
import sys

def rc_text(s):
    out = []
    for ch in s:
        if ch == '"':
            out.append('""')
        elif ord(ch) < 0x80:
            out.append(ch)
        else:
            out.append('\\x%04x' % ord(ch))
    return 'L"' + ''.join(out) + '"'

def main(src, dst):
    rows = []
    with open(src, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            ident, en, ja = line.split('\t')
            ja.encode('cp932')  # refuses text outside code page 932
            rows.append((int(ident), en, ja))
    with open(dst, 'w', encoding='ascii') as f:
        for lang, sub, col in (('LANG_ENGLISH', 'SUBLANG_ENGLISH_US', 1), ('LANG_JAPANESE', 'SUBLANG_DEFAULT', 2)):
            f.write('LANGUAGE %s, %s\nSTRINGTABLE\nBEGIN\n' % (lang, sub))
            for row in rows:
                f.write('  %d %s\n' % (row[0], rc_text(row[col])))
            f.write('END\n\n')

LANGUAGES = (('LANG_ENGLISH', 'SUBLANG_ENGLISH_US', 0), ('LANG_JAPANESE', 'SUBLANG_DEFAULT', 1))
QUOTED = re.compile(r'"((?:[^"]|"")*)"')

def dialog_line(line, col):
    """One line of the dialog source in one language's copy."""
    def text(m):
        parts = m.group(1).split('|')
        t = parts[col] if len(parts) == 2 else m.group(1)
        t = t.replace('""', '"')
        t.encode('cp932')
        return rc_text(t) if any(ord(c) >= 0x80 for c in t) else '"' + t.replace('"', '""') + '"'
    line = QUOTED.sub(text, line)
    return line.replace('@EN_HIDDEN@', ', NOT WS_VISIBLE | WS_DISABLED' if col == 0 else '')

def dialogs(src, dst):
    with open(src, encoding='utf-8') as f:
        lines = [l.rstrip('\n') for l in f if not l.startswith('//')]
    with open(dst, 'w', encoding='ascii') as f:
        for lang, sub, col in LANGUAGES:
            f.write('LANGUAGE %s, %s\n' % (lang, sub))
            for l in lines:
                f.write(dialog_line(l, col) + '\n')
            f.write('\n')

if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
    if len(sys.argv) > 4:
        dialogs(sys.argv[3], sys.argv[4])
