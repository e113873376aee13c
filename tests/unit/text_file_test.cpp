// Text files on real files in a temporary directory: the line rules of data files, the
// 128-byte blocks of result files, the channel's states and the error numbers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "channels/host_errors.hpp"
#include "channels/text_channel.hpp"
#include "channels/text_file.hpp"
#include "test_support.hpp"

namespace {

using namespace std::string_literals;
using console_io::cp852;
using console_io::LineText;
using console_io::pending_io_error;
using console_io::TextChannel;
using test_support::string_of;
using test_support::text_of;

// Each test runs in its own fresh directory, entered so that bare names resolve in it as they
// do for the programs; the previous directory is restored afterwards.
class TextFile : public ::testing::Test {
protected:
    // The pending number is one global shared by the channels and survives from test to test. Left
    // nonzero, it would turn the next test's reads and text writes into no-ops, so it is cleared
    // before and after each test.
    void SetUp() override { pending_io_error = 0; }
    void TearDown() override { pending_io_error = 0; }

    // Binary mode keeps CR, LF and 0x1A as given. The stream is a temporary, so the file is
    // flushed and closed when the statement ends and a channel may open it on the next line. An
    // existing file of that name is replaced.
    static void put_file(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    // A missing file reads as an empty string here, so a test that must tell missing from empty
    // asks file_size instead.
    static std::string file_bytes(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The size on disk, -1 when the file does not exist.
    static long long file_size(const std::string& name) {
        struct stat status {};
        return ::stat(name.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
    }

    // Reads every line as the programs do (at_end, read_text 255, skip_line), expecting no
    // error number anywhere, then checks that reading past the end stays harmless.
    static std::vector<std::string> read_all_lines(const LineText& name) {
        // The order matters: at_end is asked before a read, and skip_line follows it, because
        // read_text stops at the line end without consuming it. Without skip_line the next read
        // would return an empty text for the same line.
        TextChannel channel;
        console_io::open_read(channel, name);
        EXPECT_EQ(pending_io_error, 0);
        std::vector<std::string> lines;
        // The bound of 100 keeps a channel that fails to reach its end from looping forever. The
        // files given to this helper have far fewer lines, so hitting the bound shows up as a
        // wrong list.
        while (!console_io::at_end(channel) && lines.size() < 100) {
            lines.push_back(string_of(console_io::read_text(channel, 255)));
            console_io::skip_line(channel);
            EXPECT_EQ(pending_io_error, 0) << "after line " << lines.size();
        }
        // Three rounds, so that a first read past the end which upset the channel's state would
        // show in the next one.
        for (int past = 0; past < 3; ++past) {
            EXPECT_EQ(console_io::read_text(channel, 255).length, 0);
            console_io::skip_line(channel);
            EXPECT_TRUE(console_io::at_end(channel));
            EXPECT_EQ(pending_io_error, 0) << "reading past the end";
        }
        console_io::close_text(channel);
        EXPECT_EQ(pending_io_error, 0);
        return lines;
    }

    // GoogleTest builds a new fixture object for each test, so this member is entered before SetUp
    // and left after TearDown. Tests can therefore reuse names such as data.txt without seeing
    // each other's files.
    test_support::ScratchDirectory scratch_;
};

// All bytes but CR and 0x1A, in order: tabs, NUL, LF and 0x80..0xFF among them.
std::string ordinary_bytes() {
    // Gives 256 - 2 = 254 bytes, which still fits in one read of 255. The counter is an int
    // because an unsigned char would wrap from 255 to 0 and the loop would not end.
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        if (b != 0x0D && b != 0x1A) bytes += static_cast<char>(b);
    return bytes;
}

// Zero times gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string bytes;
    for (int i = 0; i < times; ++i) bytes += piece;
    return bytes;
}

// The expected lines show the rules: CR ends a line, one LF right after that CR belongs to the
// line end, an LF elsewhere is ordinary data, and the first 0x1A ends the data. So "ab\r\r\ncd"
// gives "ab", "" and "cd", while "ab\n\rcd" gives "ab\n" and "cd".
TEST_F(TextFile, LinesReadAsTheProgramsReadThem) {
    // The lengths aim at edges. With 127 bytes the CR is byte 128 and its LF starts the next 128
    // bytes, with 126 the pair just fits before that edge, and 255 is the longest text one read
    // returns.
    const std::string a126(126, 'a'), a127(127, 'a'), a255(255, 'a');
    // This is 40 * 8 = 320 bytes without a CR, so it counts as a single line: the read returns the
    // first 255 bytes and skip_line drops the other 65.
    const std::string lf_lines = repeated("abcdefg\n", 40);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Literals are split after \x1A because a hex escape takes in all hex digits that follow:
    // "\x1Acd" would be one oversized escape instead of 0x1A, 'c', 'd'.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"one empty line", "\r\n", {""}},
        {"two lines, each with CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"two lines, the last without CR LF", "ab\r\ncd", {"ab", "cd"}},
        {"trailing empty line", "ab\r\ncd\r\n\r\n", {"ab", "cd", ""}},
        {"0x1A after the last line end", "ab\r\ncd\r\n\x1A", {"ab", "cd"}},
        {"0x1A followed by further lines",
         "ab\r\n\x1A"
         "cd\r\nef\r\n",
         {"ab"}},
        {"0x1A inside a line",
         "ab\r\nc\x1A"
         "d\r\nef\r\n",
         {"ab", "c"}},
        {"0x1A as the first byte",
         "\x1A"
         "ab\r\n",
         {}},
        {"LF line ends only", "ab\ncd\n", {"ab\ncd\n"}},
        {"LF line ends only, longer than 255 bytes", lf_lines, {lf_lines.substr(0, 255)}},
        {"LF line ends only, then 0x1A",
         "ab\ncd\n\x1A"
         "ef\n",
         {"ab\ncd\n"}},
        {"lone CR", "ab\rcd\r", {"ab", "cd"}},
        {"CR CR LF", "ab\r\r\ncd", {"ab", "", "cd"}},
        {"LF CR", "ab\n\rcd", {"ab\n", "cd"}},
        {"LF as the first byte", "\nab\r\ncd", {"\nab", "cd"}},
        {"line of 255 bytes", a255 + "\r\nz", {a255, "z"}},
        {"line of 256 bytes", a255 + "b\r\nz", {a255, "z"}},
        {"line of 300 bytes", a255 + std::string(45, 'b') + "\r\nz", {a255, "z"}},
        {"CR as byte 128, LF as byte 129", a127 + "\r\nz", {a127, "z"}},
        {"CR as byte 128, no LF", a127 + "\rz", {a127, "z"}},
        {"CR as byte 128, CR LF after it", a127 + "\r\r\nz", {a127, "", "z"}},
        {"CR as byte 128, 0x1A after it",
         a127 + "\r\x1A"
                "z\r\n",
         {a127}},
        {"CR LF as bytes 127 and 128", a126 + "\r\nz", {a126, "z"}},
        {"tabs, NUL and bytes above 0x7F", ordinary_bytes() + "\r\n\t\x80\xFF", {ordinary_bytes(), "\t\x80\xFF"}},
    };
    // The same name serves each case, since put_file replaces the earlier contents.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_file("data.txt", c.bytes);
        EXPECT_EQ(read_all_lines(cp852("data.txt")), c.lines);
    }
}

// The position moves only by what was returned: 255 bytes of 'a', then "bc" for a limit of 2, then
// "d" up to the CR. Long lines can thus be read in pieces, and skip_line is what moves past the
// line end.
TEST_F(TextFile, ReadTextWithoutSkipLineGoesOnInTheSameLine) {
    put_file("data.txt", std::string(255, 'a') + "bcd\r\nz");
    TextChannel channel;
    console_io::open_read(channel, cp852("data.txt"));
    EXPECT_EQ(string_of(console_io::read_text(channel, 255)), std::string(255, 'a'));
    EXPECT_EQ(string_of(console_io::read_text(channel, 2)), "bc");
    EXPECT_EQ(string_of(console_io::read_text(channel, 255)), "d");
    // The channel now stands at the CR, so further reads return empty texts until skip_line is
    // called.
    EXPECT_EQ(string_of(console_io::read_text(channel, 255)), "");
    // An empty text does not mean the end: CR LF and "z" are still ahead.
    EXPECT_FALSE(console_io::at_end(channel));
    console_io::skip_line(channel);
    EXPECT_EQ(string_of(console_io::read_text(channel, 255)), "z");
    // No skip_line is needed here, because "z" has no line end after it and the data is used up.
    EXPECT_TRUE(console_io::at_end(channel));
    console_io::close_text(channel);
    EXPECT_EQ(pending_io_error, 0);
}

// Run as root, access bits deny nothing; the file must still come out untouched.
TEST_F(TextFile, ReadOnlyDataFileIsReadAndNeverChanged) {
    const std::string bytes = "ab\r\ncd\r\n";
    put_file("data.txt", bytes);
    ASSERT_EQ(::chmod("data.txt", 0444), 0);
    struct stat before {};
    // Taken before the first read, so that the modification time compared below covers both the
    // plain reading and the refused write.
    ASSERT_EQ(::stat("data.txt", &before), 0);

    EXPECT_EQ(read_all_lines(cp852("data.txt")), (std::vector<std::string>{"ab", "cd"}));

    TextChannel channel;
    console_io::open_read(channel, cp852("data.txt"));
    ASSERT_EQ(pending_io_error, 0);
    // Root could open a 0444 file for writing as well, so the descriptor's access mode is checked
    // directly. O_ACCMODE strips the other flags that F_GETFL returns.
    EXPECT_EQ(::fcntl(channel.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    // A write on a channel open for reading is refused with 105 before it reaches the file.
    console_io::write_text(channel, cp852("xyz"));
    EXPECT_EQ(pending_io_error, 105);
    console_io::close_text(channel);

    struct stat after {};
    ASSERT_EQ(::stat("data.txt", &after), 0);
    EXPECT_EQ(file_bytes("data.txt"), bytes);
    // The mask 07777 drops the file type bits from st_mode and leaves the permission bits for
    // comparison with 0444.
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    // Seconds and nanoseconds are both compared, since a write within the same second would change
    // only the second field.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// end_write ends a statement but does not flush: the file grows when the 128-byte buffer fills,
// and the remainder goes out at close_text. Sizes are therefore checked between statements as well
// as at the end.
TEST_F(TextFile, ResultFileGetsBytesOnlyInWholeBlocks) {
    TextChannel channel;
    console_io::open_write(channel, cp852("result.txt"));
    ASSERT_EQ(pending_io_error, 0);
    console_io::write_text(channel, text_of(std::string(127, 'x')));
    console_io::end_write(channel);
    EXPECT_EQ(file_size("result.txt"), 0) << "127 bytes stay in the buffer";
    console_io::write_char(channel, 'y');
    console_io::end_write(channel);
    EXPECT_EQ(file_size("result.txt"), 128) << "the 128th byte sends the block";
    // "42" and CR LF put 4 bytes in the emptied buffer. They reach the file at the close, which
    // then holds 128 + 4 = 132 bytes.
    console_io::write_int(channel, 42);
    console_io::write_line_end(channel);
    EXPECT_EQ(file_size("result.txt"), 128) << "a line end sends nothing";
    console_io::close_text(channel);
    EXPECT_EQ(pending_io_error, 0);
    // CR LF line ends, and nothing added at the close.
    EXPECT_EQ(file_bytes("result.txt"), std::string(127, 'x') + "y42\r\n");
}

// A value longer than the room left fills the buffer, sends the block and goes on in the
// emptied buffer; after the statement the file holds exactly the whole blocks.
TEST_F(TextFile, ValueLongerThanTheRoomLeftSplitsAcrossBlocks) {
    // First come as many 'a' bytes as before says, then the one statement under test;
    // statement_bytes is what that statement should add to the file.
    struct Case {
        const char* what;
        int before;
        std::function<void(TextChannel&)> statement;
        std::string statement_bytes;
    };
    const std::string b100(100, 'b'), c255(255, 'c');
    // The totals are 200, 375, 137 and 129 bytes, so 128, 256, 128 and 128 are on disk before the
    // close. In the last case the CR ends the first block and the LF waits alone in the buffer.
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit in an int.
    const std::vector<Case> cases = {
        {"text of 100 after 100", 100, [&](TextChannel& ch) { console_io::write_text(ch, text_of(b100)); }, b100},
        {"text of 255 after 120, two blocks", 120, [&](TextChannel& ch) { console_io::write_text(ch, text_of(c255)); },
         c255},
        {"number after 126", 126, [](TextChannel& ch) { console_io::write_int(ch, -2147483647 - 1); }, "-2147483648"},
        {"line end after 127", 127, [](TextChannel& ch) { console_io::write_line_end(ch); }, "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string all = std::string(static_cast<std::size_t>(c.before), 'a') + c.statement_bytes;
        // Integer division rounds down to whole blocks: 375 / 128 * 128 = 2 * 128 = 256, leaving
        // 119 bytes for the close.
        const std::size_t whole_blocks = all.size() / 128 * 128;
        TextChannel channel;
        console_io::open_write(channel, cp852("result.txt"));
        console_io::write_text(channel, text_of(std::string(static_cast<std::size_t>(c.before), 'a')));
        console_io::end_write(channel);
        // Each before value is below 128, so the leading bytes alone send nothing and what appears
        // next is due to the statement.
        EXPECT_EQ(file_size("result.txt"), 0);
        c.statement(channel);
        console_io::end_write(channel);
        EXPECT_EQ(file_bytes("result.txt"), all.substr(0, whole_blocks));
        console_io::close_text(channel);
        EXPECT_EQ(pending_io_error, 0);
        EXPECT_EQ(file_bytes("result.txt"), all);
    }
}

TEST_F(TextFile, BytesPassUnchangedBothWays) {
    // The s suffix takes the literal's length from the compiler and so keeps the NUL; built from a
    // plain char pointer, the string would end after the tab.
    std::string bytes = "\t\0"s;
    // Together with tab and NUL this makes 130 bytes, so the text also crosses a block edge on its
    // way out.
    for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
    TextChannel channel;
    console_io::open_write(channel, cp852("result.txt"));
    console_io::write_text(channel, text_of(bytes));
    console_io::write_line_end(channel);
    console_io::close_text(channel);
    ASSERT_EQ(pending_io_error, 0);
    EXPECT_EQ(file_bytes("result.txt"), bytes + "\r\n");
    EXPECT_EQ(read_all_lines(cp852("result.txt")), std::vector<std::string>{bytes});
}

TEST_F(TextFile, OpenWriteEmptiesAnExistingFileAtOnce) {
    // 300 old bytes, far more than the new text, so a file that was overwritten in place and not
    // emptied would keep a visible tail.
    put_file("result.txt", repeated("old line\r\n", 30));
    TextChannel channel;
    console_io::open_write(channel, cp852("result.txt"));
    EXPECT_EQ(pending_io_error, 0);
    // Checked before a write or close: the open itself empties the file, so the old contents are
    // gone even if nothing is written afterwards.
    EXPECT_EQ(file_size("result.txt"), 0);
    console_io::write_text(channel, cp852("new"));
    console_io::close_text(channel);
    EXPECT_EQ(file_bytes("result.txt"), "new");
}

TEST_F(TextFile, FailedOpenStoresItsErrorNumberAndLeavesTheChannelClosed) {
    put_file("data.txt", "ab\r\n");
    std::filesystem::create_directory("folder");
    using Open = void (*)(TextChannel&, const LineText&);
    // Both open functions have the same signature, so the table can hold them as plain function
    // pointers.
    struct Case {
        const char* what;
        Open open;
        LineText name;
        std::uint16_t error;
    };
    // 2 means that only the last name is missing; 3 means that the directory part is missing or
    // runs through something that is not a directory. The host reports ENOENT for a missing file
    // and a missing directory alike, so the two numbers cannot come from errno alone. A directory
    // given as the file itself gives 5.
    const std::vector<Case> cases = {
        {"open_read of a missing file", console_io::open_read, cp852("missing.txt"), 2},
        {"open_read in a missing directory", console_io::open_read, cp852("nodir/x.txt"), 3},
        {"open_write in a missing directory", console_io::open_write, cp852("nodir/x.txt"), 3},
        {"open_read in a missing directory of a directory", console_io::open_read, cp852("folder/nodir/x.txt"), 3},
        {"open_read below a file", console_io::open_read, cp852("data.txt/x.txt"), 3},
        {"open_write below a file", console_io::open_write, cp852("data.txt/x.txt"), 3},
        {"open_read of a directory", console_io::open_read, cp852("folder"), 5},
        {"open_write of a directory", console_io::open_write, cp852("folder"), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pending_io_error = 0;
        TextChannel channel;
        c.open(channel, c.name);
        EXPECT_EQ(pending_io_error, c.error);
        // Cleared so that the 103 below can come only from the close.
        pending_io_error = 0;
        console_io::close_text(channel);
        EXPECT_EQ(pending_io_error, 103) << "the channel stays closed";
    }
    // The failed open_write calls must have created nothing and left data.txt, used as a directory
    // in one name, as it was.
    EXPECT_EQ(file_size("nodir/x.txt"), -1);
    EXPECT_EQ(file_bytes("data.txt"), "ab\r\n");
}

// A bare name in a current folder that has been deleted: the path is missing (3), for
// reading and for creating alike; a file that is only missing is still 2.
TEST_F(TextFile, ABareNameInADeletedCurrentFolderGives3) {
    // The absolute path is saved first, because once the current directory is deleted it can no
    // longer be asked for, and a relative name could not lead back.
    const auto scratch = std::filesystem::current_path();
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(scratch / "gone");
    // The list holds both functions as pointers of one type, so reading and creating go through
    // the same check.
    for (auto open : {console_io::open_read, console_io::open_write}) {
        pending_io_error = 0;
        TextChannel channel;
        open(channel, cp852("zh4a.txt"));
        EXPECT_EQ(pending_io_error, 3);
    }
    // Back in an existing directory the same bare name gives 2, which shows that the 3 came from
    // the missing folder and not from the name.
    std::filesystem::current_path(scratch);
    pending_io_error = 0;
    TextChannel channel;
    console_io::open_read(channel, cp852("zh4a.txt"));
    EXPECT_EQ(pending_io_error, 2);
}

// Linux lets /dev/full be opened but fails writes to it with ENOSPC. The failure thus appears when
// a block is sent: first when the buffer fills, then at a close with a partly filled buffer.
TEST_F(TextFile, WriteToAFullDiskGives101) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TextChannel channel;
    console_io::open_write(channel, cp852("/dev/full"));
    ASSERT_EQ(pending_io_error, 0);
    console_io::write_text(channel, text_of(std::string(100, 'a')));
    console_io::end_write(channel);
    EXPECT_EQ(pending_io_error, 0);
    // 100 + 100 passes 128, so the block goes out inside this statement, before end_write.
    console_io::write_text(channel, text_of(std::string(100, 'a')));
    EXPECT_EQ(pending_io_error, 101) << "in the statement that filled the buffer";
    console_io::close_text(channel);
    EXPECT_EQ(pending_io_error, 101);

    // The same channel is opened again after its failed close, and this time the 4 bytes stay in
    // the buffer until close_text.
    pending_io_error = 0;
    console_io::open_write(channel, cp852("/dev/full"));
    console_io::write_text(channel, cp852("rest"));
    console_io::end_write(channel);
    EXPECT_EQ(pending_io_error, 0);
    console_io::close_text(channel);
    EXPECT_EQ(pending_io_error, 101) << "at the close";
    pending_io_error = 0;
    // A failed final write still releases the channel, so a second close finds it closed.
    console_io::close_text(channel);
    EXPECT_EQ(pending_io_error, 103) << "closed even though its last write failed";
}

TEST_F(TextFile, ErrorNumberForEachHostError) {
    using console_io::detail::error_number_for;
    using console_io::detail::FileAccess;
    struct Case {
        int host_error;
        std::uint16_t error;
    };
    // For these errors the number does not depend on what was being done, so the loop below tries
    // each with all four kinds of access. ENOENT maps to 2 here; the 3 for a missing directory
    // needs knowledge of the path that this function is not given.
    const std::vector<Case> cases = {
        {ENOENT, 2},  {ENOTDIR, 3},  {EMFILE, 4},   {ENFILE, 4},         {EACCES, 5},
        {EPERM, 5},   {EISDIR, 5},   {EROFS, 5},    {EBADF, 6},          {ENOSPC, 101},
        {EFBIG, 101}, {EDQUOT, 101}, {EINVAL, 162}, {ENAMETOOLONG, 162}, {ELOOP, 162},
    };
    for (auto access : {FileAccess::opening, FileAccess::reading, FileAccess::writing, FileAccess::closing}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("errno " + std::to_string(c.host_error) + ", access " +
                         std::to_string(static_cast<int>(access)));
            EXPECT_EQ(error_number_for(c.host_error, access), c.error);
        }
    }
    // EIO is the one error in this test whose number depends on the direction: 161 for reading,
    // 160 for writing.
    EXPECT_EQ(error_number_for(EIO, FileAccess::reading), 161);
    EXPECT_EQ(error_number_for(EIO, FileAccess::writing), 160);
}

// A block read or write that the host refuses stores its number at once: here the file's
// descriptor is replaced by one that cannot serve the direction.
TEST_F(TextFile, FailedBlockReadOrWriteStoresItsNumber) {
    put_file("data.txt", "ab\r\ncd\r\n");
    std::filesystem::create_directory("folder");
    // reading picks the direction; replacement and replacement_flags describe the descriptor put
    // in place of the channel's own.
    struct Case {
        const char* what;
        bool reading;
        const char* replacement;
        int replacement_flags;
        std::uint16_t error;
    };
    // Reading a directory fails with EISDIR, hence 5. Using a descriptor against its access mode
    // fails with EBADF, hence 6.
    const std::vector<Case> cases = {
        {"reading from a directory", true, "folder", O_RDONLY | O_DIRECTORY, 5},
        {"reading from a write-only descriptor", true, "/dev/null", O_WRONLY, 6},
        {"writing to a read-only descriptor", false, "data.txt", O_RDONLY, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pending_io_error = 0;
        TextChannel channel;
        if (c.reading)
            console_io::open_read(channel, cp852("data.txt"));
        else
            console_io::open_write(channel, cp852("result.txt"));
        ASSERT_EQ(pending_io_error, 0);
        int replacement = ::open(c.replacement, c.replacement_flags | O_CLOEXEC);
        ASSERT_GE(replacement, 0);
        // dup2 closes the channel's file and puts the replacement under the same descriptor
        // number, so the channel carries on without noticing. The extra descriptor is then closed,
        // and close_text releases the remaining one.
        ASSERT_EQ(::dup2(replacement, channel.fd), channel.fd);
        ::close(replacement);
        if (c.reading) {
            EXPECT_EQ(console_io::read_text(channel, 255).length, 0);
            EXPECT_EQ(pending_io_error, c.error);
            // The end is reported after a failed read, so a loop that runs until at_end stops
            // instead of spinning.
            EXPECT_TRUE(console_io::at_end(channel));
        } else {
            // 200 bytes pass the 128-byte limit, which forces a block write within the call; a
            // shorter text would fail only at the close.
            console_io::write_text(channel, text_of(std::string(200, 'w')));
            EXPECT_EQ(pending_io_error, c.error) << "the block write fails inside the value";
        }
        console_io::close_text(channel);
        EXPECT_EQ(pending_io_error, c.error);
        EXPECT_EQ(file_bytes("data.txt"), "ab\r\ncd\r\n");
    }
}

// The number of file descriptors this process holds open.
long open_descriptor_count() {
    // The iterator holds a descriptor of its own while it walks /proc/self/fd and so counts
    // itself. The result is meant for comparing two calls, where that extra one cancels out.
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// One channel goes through writing to writing, writing to reading, reading to reading and reading
// to writing without a close in between. Each open must first finish the old file, then start with
// an empty buffer and no memory of the old end.
TEST_F(TextFile, ReopenClosesFirst) {
    put_file("first.txt", "f1\r\nf2\r\n");
    put_file("second.txt", "s1\r\ns2\r\n");
    // Counted before the channel opens anything, so a descriptor left behind by a reopen would
    // raise the second count.
    const long descriptors = open_descriptor_count();
    TextChannel channel;

    console_io::open_write(channel, cp852("result.txt"));
    console_io::write_text(channel, cp852("rest"));
    console_io::end_write(channel);
    EXPECT_EQ(file_size("result.txt"), 0);
    console_io::open_write(channel, cp852("other.txt"));
    EXPECT_EQ(file_bytes("result.txt"), "rest") << "the buffered rest is written before the reopen";
    console_io::write_text(channel, cp852("more"));

    console_io::open_read(channel, cp852("first.txt"));
    EXPECT_EQ(file_bytes("other.txt"), "more");
    EXPECT_EQ(string_of(console_io::read_text(channel, 255)), "f1");
    console_io::skip_line(channel);
    // The line "f2" has not been read yet; none of it may turn up in the new file's first line.
    console_io::open_read(channel, cp852("second.txt"));
    EXPECT_EQ(string_of(console_io::read_text(channel, 255)), "s1") << "the new file starts at its first byte";
    // The first call passes the rest of "s1", the second the whole of "s2", which brings the
    // channel to its end.
    console_io::skip_line(channel);
    console_io::skip_line(channel);
    EXPECT_TRUE(console_io::at_end(channel));
    console_io::open_read(channel, cp852("second.txt"));
    EXPECT_FALSE(console_io::at_end(channel)) << "the physical end of the old file is forgotten";
    EXPECT_EQ(string_of(console_io::read_text(channel, 255)), "s1");

    console_io::open_write(channel, cp852("first.txt"));
    EXPECT_EQ(file_size("first.txt"), 0);
    console_io::close_text(channel);
    // Nothing in this test clears the number after SetUp, so zero here speaks for the whole
    // sequence.
    EXPECT_EQ(pending_io_error, 0);
    EXPECT_EQ(open_descriptor_count(), descriptors) << "every replaced file was released";
}

TEST_F(TextFile, FailedOpenOfAnOpenChannelClosesItFirst) {
    TextChannel channel;
    console_io::open_write(channel, cp852("result.txt"));
    console_io::write_text(channel, cp852("rest"));
    // The old file is closed before the new one is tried, so its buffered "rest" is on disk
    // although the open fails. The channel does not go back to the old file.
    console_io::open_read(channel, cp852("missing.txt"));
    EXPECT_EQ(pending_io_error, 2);
    EXPECT_EQ(file_bytes("result.txt"), "rest");
    // Cleared because a write does nothing while a number is pending, and the 105 would not
    // appear.
    pending_io_error = 0;
    console_io::write_text(channel, cp852("x"));
    EXPECT_EQ(pending_io_error, 105);
    pending_io_error = 0;
    console_io::close_text(channel);
    EXPECT_EQ(pending_io_error, 103);
    EXPECT_EQ(file_bytes("result.txt"), "rest");
}

// A pending number stops reads and text writes but not opens and closes, so files are still
// released and buffered text still gets out after an earlier failure. 106 is set by hand here to
// play that earlier failure.
TEST_F(TextFile, OpenAndCloseAreCarriedOutWhileAnErrorIsPending) {
    put_file("data.txt", "ab\r\n");
    TextChannel reader;
    pending_io_error = 106;
    console_io::open_read(reader, cp852("data.txt"));
    EXPECT_EQ(pending_io_error, 106) << "a successful open leaves the number";
    // True although the file has unread data, so loops that run until at_end stop while an error
    // is pending.
    EXPECT_TRUE(console_io::at_end(reader));
    EXPECT_EQ(console_io::read_text(reader, 255).length, 0) << "reads do nothing while it is pending";
    pending_io_error = 0;
    // Reading starts at the first byte: the calls made while the number was pending consumed
    // nothing.
    EXPECT_EQ(string_of(console_io::read_text(reader, 255)), "ab");
    pending_io_error = 106;
    console_io::close_text(reader);
    EXPECT_EQ(pending_io_error, 106) << "a successful close leaves the number";
    pending_io_error = 0;
    console_io::close_text(reader);
    EXPECT_EQ(pending_io_error, 103) << "the close was carried out";

    TextChannel writer;
    pending_io_error = 106;
    console_io::open_write(writer, cp852("result.txt"));
    EXPECT_EQ(pending_io_error, 106);
    EXPECT_EQ(file_size("result.txt"), 0);
    // Dropped because 106 is still pending. It is not kept for later, so the file ends up with
    // "kept" alone.
    console_io::write_text(writer, cp852("lost"));
    pending_io_error = 0;
    console_io::write_text(writer, cp852("kept"));
    pending_io_error = 106;
    console_io::close_text(writer);
    EXPECT_EQ(pending_io_error, 106);
    EXPECT_EQ(file_bytes("result.txt"), "kept") << "the close writes the rest";

    pending_io_error = 106;
    console_io::open_read(reader, cp852("missing.txt"));
    EXPECT_EQ(pending_io_error, 2) << "a failed open overwrites the number";
}

TEST_F(TextFile, OperationsInTheWrongState) {
    put_file("data.txt", "ab\r\n");
    struct Operation {
        const char* what;
        std::function<void(TextChannel&)> run;
    };
    // The value checks sit inside the operations: a refused at_end answers true and a refused
    // read_text returns an empty text, besides storing 104.
    const std::vector<Operation> reads = {
        {"at_end", [](TextChannel& ch) { EXPECT_TRUE(console_io::at_end(ch)); }},
        {"read_text", [](TextChannel& ch) { EXPECT_EQ(console_io::read_text(ch, 255).length, 0); }},
        {"skip_line", [](TextChannel& ch) { console_io::skip_line(ch); }},
    };
    const std::vector<Operation> writes = {
        {"write_text", [](TextChannel& ch) { console_io::write_text(ch, cp852("xyz")); }},
        {"write_char", [](TextChannel& ch) { console_io::write_char(ch, 'x'); }},
        {"write_int", [](TextChannel& ch) { console_io::write_int(ch, 7); }},
        {"write_line_end", [](TextChannel& ch) { console_io::write_line_end(ch); }},
    };
    for (const auto& op : reads) {
        SCOPED_TRACE(op.what);
        TextChannel closed;
        pending_io_error = 0;
        op.run(closed);
        EXPECT_EQ(pending_io_error, 104) << "closed channel";

        TextChannel writer;
        pending_io_error = 0;
        console_io::open_write(writer, cp852("result.txt"));
        // Two bytes wait in the buffer while the wrong operation runs; the file contents after the
        // close show that it neither lost nor altered them.
        console_io::write_text(writer, cp852("ab"));
        op.run(writer);
        EXPECT_EQ(pending_io_error, 104) << "channel open for writing";
        pending_io_error = 0;
        console_io::close_text(writer);
        EXPECT_EQ(file_bytes("result.txt"), "ab");
    }
    for (const auto& op : writes) {
        SCOPED_TRACE(op.what);
        TextChannel closed;
        pending_io_error = 0;
        op.run(closed);
        EXPECT_EQ(pending_io_error, 105) << "closed channel";

        TextChannel reader;
        pending_io_error = 0;
        console_io::open_read(reader, cp852("data.txt"));
        op.run(reader);
        EXPECT_EQ(pending_io_error, 105) << "channel open for reading";
        pending_io_error = 0;
        // The refused write must not have moved the read position or touched the buffered data, so
        // the first line is still there whole.
        EXPECT_EQ(string_of(console_io::read_text(reader, 255)), "ab");
        console_io::close_text(reader);
        EXPECT_EQ(file_bytes("data.txt"), "ab\r\n");
    }
    TextChannel channel;
    pending_io_error = 0;
    console_io::close_text(channel);
    EXPECT_EQ(pending_io_error, 103) << "close of a never opened channel";
    pending_io_error = 0;
    // The first close succeeds and stores nothing, so the 103 comes from the second.
    console_io::open_read(channel, cp852("data.txt"));
    console_io::close_text(channel);
    console_io::close_text(channel);
    EXPECT_EQ(pending_io_error, 103) << "second close";
}

TEST_F(TextFile, FileNameIsCutTo79Bytes) {
    const std::string long_name = repeated("abcdefghij", 10);
    // 78 is below the limit, 79 on it, 80 one over and 100 well over. For the last two the file
    // gets the first 79 bytes as its name, without an error.
    for (std::size_t length : {78u, 79u, 80u, 100u}) {
        SCOPED_TRACE("name of " + std::to_string(length) + " bytes");
        const std::string name = long_name.substr(0, length);
        const std::string kept = name.substr(0, 79);
        TextChannel channel;
        console_io::open_write(channel, text_of(name));
        console_io::write_text(channel, cp852("x"));
        console_io::close_text(channel);
        EXPECT_EQ(pending_io_error, 0);
        EXPECT_EQ(file_bytes(kept), "x");
        // The channel keeps the shortened name, ended by a NUL, which this conversion from a char
        // pointer relies on.
        EXPECT_EQ(std::string(channel.name.data()), kept);
        // With the expected file removed, the directory must be empty; a file created under the
        // uncut name would remain and be found.
        std::filesystem::remove(kept);
        EXPECT_TRUE(std::filesystem::is_empty(".")) << "no file of another name";
    }
}

// Runs body in a forked child, which reports numbers through report; gives them back in
// order once the child has ended with status 0.
std::vector<std::uint16_t> numbers_from_child(
    const std::function<void(const std::function<void(std::uint16_t)>&)>& body) {
    // Resource limits and process exits must not hit the test runner, so body runs in a child. A
    // failed expectation in the child would be recorded only in its own memory, hence the pipe for
    // the numbers and the exit status.
    int pipe_ends[2];
    EXPECT_EQ(::pipe(pipe_ends), 0);
    // Output still buffered at the fork would exist in both processes and could be printed twice,
    // since a child that ends through std::exit flushes its copy.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // Status 3 marks a failed report, apart from the 4 that bodies use for a refused limit.
        // After body the child leaves through _exit, so it does not go on to run the remaining
        // tests.
        body([&](std::uint16_t number) {
            if (::write(pipe_ends[1], &number, sizeof number) != sizeof number) ::_exit(3);
        });
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    // The parent has closed its own write end above; otherwise the read loop would not see the end
    // of the pipe after the child exits. Reading before waitpid also keeps the child from blocking
    // on a full pipe.
    std::vector<std::uint16_t> numbers;
    std::uint16_t number;
    while (::read(pipe_ends[0], &number, sizeof number) == sizeof number) numbers.push_back(number);
    ::close(pipe_ends[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return numbers;
}

// Under a file-size limit the block that crosses it is taken only in part (101), or not at
// all when the limit lies at a block's end (EFBIG, 101 too); the file keeps what was taken.
TEST_F(TextFile, FileSizeLimitGives101AndKeepsWhatTheFileSystemTook) {
    // errors has one entry more than statements, for the close; size is what the file holds at the
    // end.
    struct Case {
        const char* what;
        rlim_t limit;
        std::vector<int> statements;
        // The pending number after each statement, then after the close.
        std::vector<std::uint16_t> errors;
        long long size;
    };
    // With limit 200, three statements of 100 send bytes 1 to 128 in the second and try 129 to 256
    // in the third, of which 72 are taken. Two of 125 leave 122 bytes for the close, where again
    // 72 fit. Two of 95 make 190 and fit. With limit 128 the second block starts at the limit and
    // nothing of it is taken.
    const std::vector<Case> cases = {
        {"limit 200, second block fills in the third statement", 200, {100, 100, 100}, {0, 0, 101, 101}, 200},
        {"limit 200, second block goes out at the close", 200, {125, 125}, {0, 0, 101}, 200},
        {"limit 200, all fits", 200, {95, 95}, {0, 0, 0}, 190},
        {"limit 128, the second block is refused", 128, {100, 100, 100}, {0, 0, 101, 101}, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto errors = numbers_from_child([&](const auto& report) {
            ::signal(SIGXFSZ, SIG_IGN);
            // SIGXFSZ is ignored above because by default it ends the process, whereas ignored it
            // lets the write return EFBIG. Soft and hard limit are both set, in the child alone.
            rlimit limit{c.limit, c.limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
            TextChannel channel;
            console_io::open_write(channel, cp852("result.txt"));
            for (int count : c.statements) {
                console_io::write_text(channel, text_of(std::string(static_cast<std::size_t>(count), 'r')));
                console_io::end_write(channel);
                report(pending_io_error);
            }
            console_io::close_text(channel);
            report(pending_io_error);
        });
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(file_bytes("result.txt"), std::string(static_cast<std::size_t>(c.size), 'r'));
    }
}

TEST_F(TextFile, TooManyOpenFilesGives4) {
    put_file("data.txt", "ab\r\n");
    auto errors = numbers_from_child([](const auto& report) {
        // dup returns the lowest free descriptor number, and the limit is one above the highest
        // number allowed. If 3 is the lowest free number, a limit of 3 makes the next open fail
        // with EMFILE. Descriptors already open keep working, so the report still gets through the
        // pipe.
        int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(4);
        TextChannel channel;
        console_io::open_read(channel, cp852("data.txt"));
        report(pending_io_error);
    });
    EXPECT_EQ(errors, std::vector<std::uint16_t>{4});
}

// A run that ends with its result file open leaves only the whole blocks already written.
TEST_F(TextFile, EndingWithTheResultFileOpenDropsTheBufferedRest) {
    // std::exit destroys static objects and flushes stdio, while _exit does neither; both must
    // leave the same file.
    for (bool orderly_exit : {true, false}) {
        SCOPED_TRACE(orderly_exit ? "std::exit" : "_exit");
        // The child reports nothing, so the returned list is ignored; the helper still checks that
        // the child ended with status 0.
        numbers_from_child([&](const auto&) {
            // Static, because std::exit destroys static objects but not locals; a local channel
            // would not show what an orderly exit does to an open one.
            static TextChannel channel;
            console_io::open_write(channel, cp852("result.txt"));
            console_io::write_text(channel, text_of(std::string(100, 'a')));
            console_io::write_text(channel, text_of(std::string(100, 'b')));
            console_io::end_write(channel);
            if (orderly_exit) std::exit(0);
            ::_exit(0);
        });
        // Of the 200 bytes written, the first 128 went out as a block: 100 of 'a' and 28 of 'b'.
        // The other 72 were still in the buffer and are lost.
        EXPECT_EQ(file_bytes("result.txt"), std::string(100, 'a') + std::string(28, 'b'));
    }
}

}  // namespace
