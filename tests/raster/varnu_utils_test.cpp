#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "varnu_utils.h"

namespace {

TEST(ClearMem, ZeroesExactlyTheGivenBytes) {
    unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    clearMem(block + 2, 4);
    const unsigned char expected[8] = {1, 2, 0, 0, 0, 0, 7, 8};
    EXPECT_EQ(std::memcmp(block, expected, 8), 0);
    clearMem(block, 0);
    clearMem(block, -3);
    EXPECT_EQ(block[0], 1);
}

struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

class CrushNewlines : public ::testing::TestWithParam<TextCase> {};

TEST_P(CrushNewlines, RewritesInPlace) {
    std::vector<char> text(GetParam().input.begin(), GetParam().input.end());
    text.push_back('\0');
    crushNewlines(text.data());
    EXPECT_EQ(std::string(text.data()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrushNewlines,
    ::testing::Values(TextCase{"crlf_blank_lines_and_indent", "a\r\n\r\n   b\n", "a\nb\n"},
                      TextCase{"leading_whitespace_stays", "  a", "  a"},
                      TextCase{"space_before_line_end_stays", "a \nb", "a \nb"},
                      TextCase{"vertical_tab_ends_skipping", "a\n\vb", "a\n\vb"},
                      TextCase{"lone_cr_becomes_lf", "a\rb", "a\nb"},
                      TextCase{"trailing_line_ends_keep_one", "x\n\t \r\n\ty\n\n\n", "x\ny\n"},
                      TextCase{"leading_line_end_kept_once", "\n\n a", "\na"},
                      TextCase{"high_bytes_are_ordinary", "\xC3\xA9\n \xFF", "\xC3\xA9\n\xFF"},
                      TextCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(StartsWith, ComparesUpToThePrefixEnd) {
    struct {
        const char* s;
        const char* prefix;
        int expected;
    } cases[] = {
        {"abc", "ab", 1}, {"ab", "abc", 0}, {"", "", 1},     {"abc", "", 1},
        {"abc", "abc", 1}, {"abc", "b", 0}, {"", "a", 0},    {"\xFF" "a", "\xFF", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(startsWith(c.s, c.prefix), c.expected) << c.s << " / " << c.prefix;
}

std::vector<std::string> piecesOf(const VrSplit& split) {
    std::vector<std::string> pieces;
    for (int i = 0; i < split.piece_count; ++i) pieces.emplace_back(split.pieces[i]);
    return pieces;
}

struct SplitCase {
    const char* name;
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
};

class SplitString : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitString, PiecesBetweenSeparators) {
    static VrSplit split;  // too large for comfort on the stack
    splitString(GetParam().text, GetParam().separator, &split);
    EXPECT_EQ(piecesOf(split), GetParam().pieces);
    for (int i = 0; i < split.piece_count; ++i) {
        EXPECT_GE(split.pieces[i], split.storage);
        EXPECT_LT(split.pieces[i], split.storage + VR_SPLIT_STORAGE);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitString,
    ::testing::Values(SplitCase{"two_pieces", "a,b", ",", {"a", "b"}},
                      SplitCase{"empty_pieces", "a,,b,", ",", {"a", "", "b", ""}},
                      SplitCase{"leading_separator", ",a", ",", {"", "a"}},
                      SplitCase{"empty_text", "", ",", {""}},
                      SplitCase{"long_separator", "a--b-c", "--", {"a", "b-c"}},
                      SplitCase{"no_overlapping_matches", "a---b", "--", {"a", "-b"}},
                      SplitCase{"partial_match_at_end", "ab-", "--", {"ab-"}},
                      SplitCase{"empty_separator_never_matches", "a,b", "", {"a,b"}},
                      SplitCase{"null_separator", "a,b", nullptr, {"a,b"}},
                      SplitCase{"null_text", nullptr, ",", {""}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitStringLimits, LongestTextThatFitsSplitsWhole) {
    static VrSplit split;
    const std::string text(VR_SPLIT_STORAGE - 1, ',');  // every byte a separator
    splitString(text.c_str(), ",", &split);
    EXPECT_EQ(split.piece_count, VR_SPLIT_MAX_PIECES);
    EXPECT_EQ(split.pieces[split.piece_count - 1], split.storage + VR_SPLIT_STORAGE - 1);
    EXPECT_EQ(split.storage[VR_SPLIT_STORAGE - 1], '\0');
}

TEST(SplitStringLimits, LongerTextIsCutAtTheStorage) {
    // Guards on both sides show any write past the record's arrays.
    struct Guarded {
        VrSplit split;
        unsigned char after[64];
    };
    static Guarded guarded;
    std::memset(guarded.after, 0x5A, sizeof guarded.after);

    std::string text;
    while (text.size() < 2 * VR_SPLIT_STORAGE) text += "abc,";
    splitString(text.c_str(), ",", &guarded.split);
    const VrSplit& split = guarded.split;
    EXPECT_EQ(split.storage[VR_SPLIT_STORAGE - 1], '\0');
    // 2999 bytes of "abc," runs: 749 whole pieces and the cut "abc".
    EXPECT_EQ(split.piece_count, 750);
    EXPECT_STREQ(split.pieces[0], "abc");
    EXPECT_STREQ(split.pieces[749], "abc");
    for (unsigned char byte : guarded.after) ASSERT_EQ(byte, 0x5A);

    const std::string separators(3 * VR_SPLIT_STORAGE, ';');
    splitString(separators.c_str(), ";", &guarded.split);
    EXPECT_EQ(split.piece_count, VR_SPLIT_MAX_PIECES);
    for (unsigned char byte : guarded.after) ASSERT_EQ(byte, 0x5A);
}

class FileUtilities : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("varnu_utils_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const char* name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(FileUtilities, ReadFileGivesTheWholeFileZeroEnded) {
    const std::string bytes("line one\nsecond\0after zero\xFF", 27);
    const std::string path = write("data.txt", bytes);
    char* buffer = readFile(path.c_str());
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "line one\nsecond");  // the zero byte ends the string early...
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), bytes.size()), 0);  // ...but all of it is there
    EXPECT_EQ(buffer[bytes.size()], '\0');
    freeAt(&buffer);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(FileUtilities, ReadFileOfEmptyFileIsOneZeroByte) {
    char* buffer = readFile(write("empty", "").c_str());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    std::free(buffer);
}

TEST_F(FileUtilities, ReadFileGivesNullForWhatCannotBeRead) {
    EXPECT_EQ(readFile((dir_ / "missing").c_str()), nullptr);
    EXPECT_EQ(readFile(dir_.c_str()), nullptr);  // a directory has no file size to read
}

TEST_F(FileUtilities, FileExistsOnlyForReadableFiles) {
    EXPECT_EQ(fileExists(write("here", "x").c_str()), 1);
    EXPECT_EQ(fileExists((dir_ / "missing").c_str()), 0);

    // A socket exists on disk but no process, root included, can open it for reading.
    const std::string socket_path = (dir_ / "sock").string();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(std::filesystem::exists(socket_path));
    EXPECT_EQ(fileExists(socket_path.c_str()), 0);
    EXPECT_EQ(readFile(socket_path.c_str()), nullptr);
    close(fd);

    if (geteuid() != 0) {  // root reads a file whatever its mode
        const std::string locked = write("locked", "x");
        chmod(locked.c_str(), 0);
        EXPECT_EQ(fileExists(locked.c_str()), 0);
        EXPECT_EQ(readFile(locked.c_str()), nullptr);
    }
}

TEST(FreeAt, FreesAndNullsAndToleratesNull) {
    void* block = std::malloc(16);
    freeAt(&block);
    EXPECT_EQ(block, nullptr);
    freeAt(&block);  // already null: nothing freed, still null
    EXPECT_EQ(block, nullptr);
    freeAt(static_cast<void**>(nullptr));
    freeAt(static_cast<char**>(nullptr));
}

}  // namespace
