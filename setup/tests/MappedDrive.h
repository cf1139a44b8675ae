// A drive letter of the Wine prefix for a test folder, as a fixed disk.
#pragma once
#include "TestKit.h"
#include <windows.h>
#include <string>

// A drive letter for a fresh folder, removed with the object.
class MappedDrive {
public:
    explicit MappedDrive(const std::string &folder)
    {
        for (char letter = 'p'; letter <= 'y'; ++letter) {
            char device[3] = {letter, ':', 0};
            if (GetDriveTypeA((std::string(device) + "\\").c_str()) != DRIVE_NO_ROOT_DIR) continue;
            // Wine's drive letters are links in the prefix's dosdevices folder; the kind of the
            // drive comes from its drive settings.
            link = "\"$WINEPREFIX/dosdevices/" + std::string(device) + "\"";
            std::string unix = qvtest::WindowsToUnixPath(folder);
            if (!qvtest::RunHostCommand("ln -sfn " + qvtest::ShellQuote(unix) + " " + link).Ok())
                continue;
            qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Wine\\Drives", device, "hd");
            root = std::string(device) + "\\";
            name = device;
            break;
        }
    }
    ~MappedDrive()
    {
        if (name.empty()) return;
        HKEY k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Drives", 0, KEY_WRITE, &k) ==
            ERROR_SUCCESS) {
            RegDeleteValueA(k, name.c_str());
            RegCloseKey(k);
        }
        qvtest::RunHostCommand("rm -f " + link);
    }
    std::string root, name, link;
};
