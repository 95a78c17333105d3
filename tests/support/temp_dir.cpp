// A fresh folder per test, named with Windows-shaped paths on both platforms.
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Lengths and all other characters stay as they are, so on Linux Native turns the result back into
// the same path, unless a name itself held a backslash.
std::string ToWindowsShape(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace

TempDir::TempDir() {
    // One count for all objects of the process, so two folders alive in one test differ; the
    // process id in the name keeps test programs running side by side apart.
    static int nCounter = 0;
    fs::path base = fs::temp_directory_path();
    for (;;) {
        std::ostringstream name;
#ifdef _WIN32
        name << "pltest-" << GetCurrentProcessId() << "-" << ++nCounter;
#else
        name << "pltest-" << ::getpid() << "-" << ++nCounter;
#endif
        fs::path candidate = base / name.str();
        std::error_code ec;
        // False without an error when the name already exists, so a folder left behind by an
        // earlier process with the same id is passed over and the next number is tried, never
        // reused with its old content.
        if (fs::create_directory(candidate, ec)) {
            m_path = ToWindowsShape(candidate.string());
            // operator/ and the tests append names directly to the path, so it has to end in a
            // separator.
            if (m_path.back() != '\\') m_path += '\\';
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Rights come back before the removal: a folder that a test made unreadable could not be
    // walked, and a read-only file would not be deleted on Windows. Errors go to ec because a
    // destructor must not throw.
    fs::permissions(TempDir::Native(m_path), fs::perms::all, ec);
    for (auto& e : fs::recursive_directory_iterator(TempDir::Native(m_path), ec))
        fs::permissions(e.path(), fs::perms::all, ec);
    fs::remove_all(TempDir::Native(m_path), ec);
}

std::string TempDir::Native(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    std::string s = path;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
#endif
}

void TempDir::WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps "\r\n" and zero bytes exactly as given. The stream creates the file but
    // not its folder, which has to exist already.
    std::ofstream out(TempDir::Native(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::ReadFile(const std::string& path) {
    std::ifstream in(TempDir::Native(path), std::ios::binary);
    std::ostringstream s;
    // Nothing is inserted for a missing file or an empty one, so both give an empty string; Exists
    // tells them apart.
    s << in.rdbuf();
    return s.str();
}

bool TempDir::Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(TempDir::Native(path), ec);
}

void TempDir::MakeDir(const std::string& path) {
    std::error_code ec;
    fs::create_directories(TempDir::Native(path), ec);
}

// Names are appended to dir directly, so it must end in a separator: "T\" and "a/b.txt" give
// "T\a\b.txt".
void TempDir::Restore(const std::string& dir, const std::map<std::string, std::string>& tree) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(Native(dir), ec)) fs::remove_all(e.path(), ec);
    // Folders first: the map orders "a/" before "a/b", but a file "a-b" may sort before folder "a/".
    for (auto& e : tree)
        if (e.first.back() == '/') MakeDir(dir + ToWindowsShape(e.first));
    for (auto& e : tree)
        if (e.first.back() != '/') WriteFile(dir + ToWindowsShape(e.first), e.second);
}

std::map<std::string, std::string> TempDir::Tree(const std::string& dir) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    const fs::path root(Native(dir));
    // A folder that cannot be opened gives an empty tree, and an error on the way ends the walk
    // with what was gathered so far, without an exception.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root, ec).generic_string();
        if (it->is_directory(ec)) {
            tree[rel + "/"] = "";
        } else {
            // By the path the walk gives (wide on Windows), whatever characters the name holds.
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            tree[rel] = s.str();
        }
    }
    return tree;
}

std::map<std::string, std::string> TempDir::Files(const std::string& dir) {
    std::map<std::string, std::string> files = Tree(dir);
    for (auto it = files.begin(); it != files.end();)
        it = it->first.back() == '/' ? files.erase(it) : std::next(it);
    return files;
}

// With a = {x: "1", y: "2"} and b = {y: "3", z: "4"} the result is "-x ~y +z ": names of a come
// first in map order, then those only in b, each followed by a space.
std::string TempDir::Diff(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string diff;
    for (auto& e : a) {
        auto it = b.find(e.first);
        if (it == b.end()) diff += "-" + e.first + " ";
        else if (it->second != e.second) diff += "~" + e.first + " ";
    }
    for (auto& e : b)
        if (!a.count(e.first)) diff += "+" + e.first + " ";
    return diff;
}

bool TempDir::HardLink(const std::string& existing, const std::string& link) {
    std::error_code ec;
    fs::create_hard_link(TempDir::Native(existing), TempDir::Native(link), ec);
    return !ec;
}
