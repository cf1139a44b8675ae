// A process of its own that reads a protected value of the current user: the REG_BINARY value
// "uaps" under HKCU\<key> turned back with CryptUnprotectData and written to <file>.
#include <windows.h>
#include <wincrypt.h>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, argv[1], 0, KEY_READ, &k) != ERROR_SUCCESS) return 3;
    BYTE blob[4096];
    DWORD type = 0, size = sizeof blob;
    LONG r = RegQueryValueExA(k, "uaps", nullptr, &type, blob, &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || type != REG_BINARY) return 4;
    DATA_BLOB in = {size, blob}, out = {0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return 5;
    FILE *f = fopen(argv[2], "wb");
    if (!f) return 6;
    fwrite(out.pbData, 1, out.cbData, f);
    fclose(f);
    LocalFree(out.pbData);
    return 0;
}
