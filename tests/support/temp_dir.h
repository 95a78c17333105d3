// A fresh folder per test, named with Windows-shaped paths (backslashes) on both platforms.
#pragma once

#include <map>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();  // removes the folder and everything in it
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending in a backslash.
    const std::string& Path() const { return m_path; }
    // The folder followed by a relative name ("a\\b.txt").
    std::string operator/(const std::string& name) const { return m_path + name; }

    // A Windows-shaped path in the shape this platform's programs take (slashes on Linux).
    static std::string Native(const std::string& path);
    // Helpers that take Windows-shaped paths.
    static void WriteFile(const std::string& path, const std::string& bytes);
    static std::string ReadFile(const std::string& path);  // empty when missing
    static bool Exists(const std::string& path);
    static void MakeDir(const std::string& path);
    // Everything under a folder: each file's relative name ("a/b.txt") and bytes, and each folder's
    // relative name with a trailing "/" and no bytes; so two trees compare byte for byte, folders included.
    static std::map<std::string, std::string> Tree(const std::string& dir);
    // The files of that tree alone: a snapshot of what an operation wrote, to compare before and after.
    static std::map<std::string, std::string> Files(const std::string& dir);
    // What differs between two trees, by name: "+name" only in b, "-name" only in a, "~name" other bytes; empty
    // when they are the same (a short message where a comparison of whole trees would print every byte).
    static std::string Diff(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b);
    // Makes a folder's content that tree again: everything in it removed, then made anew.
    static void Restore(const std::string& dir, const std::map<std::string, std::string>& tree);
    // A second name for an existing file (a hard link); false when it cannot be made.
    static bool HardLink(const std::string& existing, const std::string& link);

private:
    std::string m_path;
};
