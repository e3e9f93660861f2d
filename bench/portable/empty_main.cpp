// A program that does nothing: its whole-process time is what starting and
// ending a process costs, on Linux and under Wine alike. The Windows build
// imports the same system DLLs as orlune-headless.exe, bcrypt and crypt32
// delay-loaded as there, so that it pays for loading them as the installer
// does (the calls below are never made).

#ifdef _WIN32
#include <winsock2.h>
// winsock2.h before windows.h
#include <bcrypt.h>
#include <objbase.h>
#include <shlobj.h>
#include <wincrypt.h>
#include <windows.h>
#endif

int main(int argc, char**) {
#ifdef _WIN32
    if (argc < 0) {
        ::RegCloseKey(HKEY_CURRENT_USER);                               // advapi32
        ::BCryptCloseAlgorithmProvider(nullptr, 0);                     // bcrypt
        ::CertCloseStore(nullptr, 0);                                   // crypt32
        ::CoTaskMemFree(nullptr);                                       // ole32
        ::SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, nullptr);  // shell32
        ::MessageBoxW(nullptr, nullptr, nullptr, 0);                    // user32
        ::WSACleanup();                                                 // ws2_32
    }
#else
    (void)argc;
#endif
    return 0;
}
