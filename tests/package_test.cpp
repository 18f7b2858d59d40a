// The built Touch Portal package dist/DidedudoZev-Vadu.tpp (scripts/package.sh):
// unpacked as Touch Portal unpacks it, it must give one folder without spaces
// holding exactly the declaration, the Windows program its start command names
// and the icon its categories show; the program must be a stripped x86-64
// console program that loads nothing but system DLLs.
//
// Skipped when the package has not been built or is older than entry.tp,
// unless DZ_REQUIRE_PACKAGE=1 (the Windows leg of the CI sets it right after
// building the package).
// DZ_TPP names another package file.

#include "common/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>


namespace dz {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view FOLDER_PLACEHOLDER = "%TP_PLUGIN_FOLDER%";

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path package_file() {
    if (const char* path = std::getenv("DZ_TPP"); path && *path) return path;
    return fs::path(DZ_PACKAGE_DIR).parent_path() / "dist" / "DidedudoZev-Vadu.tpp";
}

bool package_required() {
    const char* flag = std::getenv("DZ_REQUIRE_PACKAGE");
    return flag && std::string_view(flag) == "1";
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Output of a shell command and whether it exited with status 0.
std::pair<std::string, bool> run_command(const std::string& command) {
#ifdef _WIN32
    (void)command;
    return {"", false};
#else
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {"", false};
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    return {out, ::pclose(pipe) == 0};
#endif
}

// Little-endian reads that stay inside `bytes`.
struct Bytes {
    const std::string& bytes;
    bool ok = true;
    std::uint32_t at(std::size_t offset, int width) {
        if (offset + width > bytes.size()) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
        return v;
    }
    std::string text_at(std::size_t offset) {
        if (offset >= bytes.size()) {
            ok = false;
            return {};
        }
        std::size_t end = bytes.find('\0', offset);
        return bytes.substr(offset, end == std::string::npos ? std::string::npos : end - offset);
    }
};

// What the test needs to know about a Windows program file.
struct PeFacts {
    std::uint32_t machine = 0;
    std::uint32_t optional_magic = 0;
    std::uint32_t subsystem = 0;
    std::uint32_t symbol_count = 0;
    std::vector<std::string> imported_dlls;  // lower case
};

std::optional<PeFacts> read_pe(const std::string& file) {
    Bytes b{file};
    if (file.compare(0, 2, "MZ") != 0) return std::nullopt;
    const std::size_t pe = b.at(0x3C, 4);
    if (!b.ok || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return std::nullopt;
    PeFacts facts;
    facts.machine = b.at(pe + 4, 2);
    const std::uint32_t sections = b.at(pe + 6, 2);
    facts.symbol_count = b.at(pe + 16, 4);
    const std::size_t optional = pe + 24;
    const std::size_t section_table = optional + b.at(pe + 20, 2);
    facts.optional_magic = b.at(optional, 2);
    if (facts.optional_magic != 0x20B) return facts;  // not PE32+: nothing more to read
    facts.subsystem = b.at(optional + 68, 2);
    const std::uint32_t import_rva = b.at(optional + 112 + 8, 4);

    auto file_offset = [&](std::uint32_t rva) -> std::optional<std::size_t> {
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::size_t s = section_table + 40 * i;
            const std::uint32_t va = b.at(s + 12, 4);
            const std::uint32_t size = std::max(b.at(s + 8, 4), b.at(s + 16, 4));
            if (rva >= va && rva < va + size) return rva - va + b.at(s + 20, 4);
        }
        return std::nullopt;
    };
    auto descriptors = file_offset(import_rva);
    if (import_rva == 0 || !descriptors) return facts;
    for (std::size_t d = *descriptors; b.ok; d += 20) {
        const std::uint32_t name_rva = b.at(d + 12, 4);
        if (name_rva == 0) break;
        auto name = file_offset(name_rva);
        if (!name) break;
        std::string dll = b.text_at(*name);
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::tolower(c); });
        facts.imported_dlls.push_back(dll);
    }
    return b.ok ? std::optional(facts) : std::nullopt;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the package is checked with the Linux unzip tool";
#endif
        tpp_ = package_file();
        if (!fs::exists(tpp_)) {
            if (package_required()) FAIL() << tpp_ << " has not been built (scripts/package.sh)";
            GTEST_SKIP() << tpp_ << " has not been built; scripts/package.sh builds it";
        }
        ASSERT_TRUE(run_command("command -v unzip >/dev/null").second) << "unzip is not installed";
        unpacked_ = fs::temp_directory_path() / ("dz-package-test-" + std::to_string(std::random_device{}()));
        fs::remove_all(unpacked_);
        fs::create_directories(unpacked_);
        auto [out, ok] = run_command("unzip -q " + shell_quoted(tpp_.string()) + " -d " +
                                     shell_quoted(unpacked_.string()) + " 2>&1");
        ASSERT_TRUE(ok) << "unzip failed: " << out;
    }
    void TearDown() override {
        if (!unpacked_.empty()) fs::remove_all(unpacked_);
    }

    // The names stored in the zip, exactly as stored.
    std::vector<std::string> entry_names() const {
        auto [out, ok] = run_command("unzip -Z1 " + shell_quoted(tpp_.string()));
        EXPECT_TRUE(ok) << out;
        std::vector<std::string> names;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) names.push_back(line);
        return names;
    }

    // The one folder at the package's root.
    fs::path root_folder() const {
        std::vector<fs::path> top;
        for (const auto& item : fs::directory_iterator(unpacked_)) top.push_back(item.path());
        EXPECT_EQ(top.size(), 1u) << "the package root must hold a single folder";
        if (top.size() != 1 || !fs::is_directory(top[0])) return {};
        return top[0];
    }

    json::value declaration() const {
        ParsedJson parsed = parse_json(read_file(root_folder() / "entry.tp"));
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        return parsed.value;
    }

    // A path under %TP_PLUGIN_FOLDER% as it would be found on disk, with the
    // root folder of the unpacked package standing for the plug-ins folder.
    std::optional<fs::path> resolve(std::string_view tp_path) const {
        if (!tp_path.starts_with(FOLDER_PLACEHOLDER)) return std::nullopt;
        std::string rest(tp_path.substr(FOLDER_PLACEHOLDER.size()));
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return unpacked_ / rest;
    }

    fs::path tpp_;
    fs::path unpacked_;
};

TEST_F(Package, OneRootFolderWithoutSpacesHoldingExactlyTheThreeFiles) {
    for (const std::string& name : entry_names()) {
        EXPECT_TRUE(name.starts_with("DidedudoZev-Vadu/")) << name;
        EXPECT_EQ(name.find('\\'), std::string::npos) << name << ": zip names use '/'";
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
    }
    fs::path root = root_folder();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.filename().string().find(' '), std::string::npos) << root.filename();
    std::set<std::string> files;
    for (const auto& item : fs::directory_iterator(root)) {
        EXPECT_TRUE(item.is_regular_file()) << item.path();
        files.insert(item.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"entry.tp", "DidedudoZev-Vadu.exe", "icon.png"}));
}

TEST_F(Package, DeclarationIsTheOneInTheSourceTree) {
    fs::path root = root_folder();
    ASSERT_FALSE(root.empty());
    const std::string packaged = read_file(root / "entry.tp");
    const std::string source = read_file(fs::path(DZ_PACKAGE_DIR) / "entry.tp");
    // A package left over from an earlier build may lag behind an edited
    // entry.tp; one that has just been built may not.
    if (packaged != source && !package_required())
        GTEST_SKIP() << "the package is older than package/entry.tp: scripts/package.sh rebuilds it";
    EXPECT_EQ(packaged, source) << "the package does not hold package/entry.tp";
}

TEST_F(Package, StartCommandAndIconsPointIntoThePackage) {
    ASSERT_FALSE(root_folder().empty());
    json::value entry = declaration();
    std::string_view command = string_or(member(entry, "plugin_start_cmd_windows"), "");
    ASSERT_GE(command.size(), 2u);
    auto program = resolve(command.substr(1, command.size() - 2));
    ASSERT_TRUE(program) << command;
    EXPECT_TRUE(fs::is_regular_file(*program)) << command << " names no file of the package";

    const json::array* categories = member(entry, "categories").if_array();
    ASSERT_TRUE(categories);
    for (const json::value& category : *categories) {
        std::string_view image = string_or(member(category, "imagepath"), "");
        auto icon = resolve(image);
        ASSERT_TRUE(icon) << image;
        ASSERT_TRUE(fs::is_regular_file(*icon)) << image << " names no file of the package";
        std::string png = read_file(*icon);
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << image;
        Bytes b{png};
        auto big_endian = [&](std::size_t at) {
            return (b.at(at, 1) << 24) | (b.at(at + 1, 1) << 16) | (b.at(at + 2, 1) << 8) | b.at(at + 3, 1);
        };
        EXPECT_EQ(big_endian(16), 24u) << "icon width";
        EXPECT_EQ(big_endian(20), 24u) << "icon height";
    }
}

TEST_F(Package, ProgramIsAStrippedX64ConsoleProgramNeedingNoRuntime) {
    fs::path root = root_folder();
    ASSERT_FALSE(root.empty());
    auto pe = read_pe(read_file(root / "DidedudoZev-Vadu.exe"));
    ASSERT_TRUE(pe) << "not a Windows program";
    EXPECT_EQ(pe->machine, 0x8664u) << "x86-64";
    EXPECT_EQ(pe->optional_magic, 0x20Bu) << "PE32+";
    EXPECT_EQ(pe->subsystem, 3u) << "a console program, so that its log and Ctrl-C reach it";
    EXPECT_EQ(pe->symbol_count, 0u) << "not stripped";

    // DLLs every Windows installation has; anything else (libstdc++-6.dll,
    // libwinpthread-1.dll, a Visual C++ runtime) would have to be installed.
    const std::set<std::string> system_dlls = {
        "kernel32.dll", "msvcrt.dll", "ws2_32.dll", "mswsock.dll", "advapi32.dll",
        "user32.dll",   "ntdll.dll",  "bcrypt.dll", "crypt32.dll", "iphlpapi.dll",
    };
    EXPECT_TRUE(std::find(pe->imported_dlls.begin(), pe->imported_dlls.end(), "kernel32.dll") !=
                pe->imported_dlls.end());
    for (const std::string& dll : pe->imported_dlls) EXPECT_TRUE(system_dlls.contains(dll)) << dll;
}

}  // namespace
}  // namespace dz
