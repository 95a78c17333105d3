// Prints the version resource of a program as name=value lines, for the release check.
// Usage: version_probe.exe <program>
#include <windows.h>

#include <cstdio>
#include <vector>

// Loads the whole version block into one buffer and looks values up in it; exits with 2 for a
// wrong argument count, 1 when the block cannot be read.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeA(argv[1], &dwHandle);
    if (cb == 0) return 1;
    std::vector<BYTE> data(cb);
    if (!GetFileVersionInfoA(argv[1], 0, cb, data.data())) return 1;
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT cbFixed = 0;
    // The lookup returns a pointer into data, not a copy, so data must stay alive and unresized.
    if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&pFixed), &cbFixed) && pFixed)
        std::printf("Fixed=%u.%u.%u.%u\n", HIWORD(pFixed->dwFileVersionMS), LOWORD(pFixed->dwFileVersionMS),
                    HIWORD(pFixed->dwFileVersionLS), LOWORD(pFixed->dwFileVersionLS));
    const char* const names[] = {"CompanyName",      "FileDescription", "FileVersion",   "InternalName",
                                 "OriginalFilename", "ProductName",     "ProductVersion"};
    for (const char* pszName : names) {
        char szPath[64];
        // US English, Unicode strings only; the longest path, with OriginalFilename, takes 42 of
        // the 64 bytes.
        std::snprintf(szPath, sizeof szPath, "\\StringFileInfo\\040904B0\\%s", pszName);
        char* pszValue = nullptr;
        UINT cch = 0;
        // An absent string prints no line and leaves the exit code 0.
        if (VerQueryValueA(data.data(), szPath, reinterpret_cast<void**>(&pszValue), &cch) && pszValue)
            std::printf("%s=%s\n", pszName, pszValue);
    }
    return 0;
}
