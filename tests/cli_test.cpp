// The `reduct` tool end to end: files and pipes in and out, exit codes and
// messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <reduct/methods.hpp>
#include <string>
#include <vector>

#include "samples.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Gives each test its own empty folder, runs the built tool there through the shell with sh or
// run, and keeps what it printed in out_ and err_, so tests check exit codes, messages and the
// files left behind together.
class Cli : public ::testing::Test {
protected:
    // Builds the folder from the temp directory, the process id and the current test's name, so no
    // two tests of one run share a folder.
    void SetUp() override {
        // The process id keeps runs from other build folders at the same
        // time out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("reduct-cli-" + std::to_string(getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an earlier run with the same id and test name left behind, so checks such as
        // fs::exists on an output start from an empty folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Removes the folder with every file the test or the tool wrote into it.
    void TearDown() override { fs::remove_all(dir_); }

    // Joins a name onto the test folder; the tool runs with that folder as its working directory,
    // so a relative name in a command and path() of it are the same file.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs a shell command in the test folder, with $R naming the tool;
    // returns the exit code of its last command and keeps its standard
    // output in out_ and standard error in err_.
    int sh(const std::string& command) {
        // The braces group the whole command list so one redirection catches every command in it,
        // such as both ends of a pipe; stdout.txt and stderr.txt land in the test folder and each
        // call overwrites them.
        const std::string cmd = "cd '" + dir_.string() + "' && R='" REDUCT_CLI "' && { " + command +
                                "; } > stdout.txt 2> stderr.txt";
        // std::system hands the line to /bin/sh and returns a wait status, not the exit code
        // itself.
        const int status = std::system(cmd.c_str());
        // Both files are read even when the command failed, so a failed assertion can print err_.
        err_ = read(path("stderr.txt"));
        out_ = read(path("stdout.txt"));
        // A shell ended by a signal yields -1, which matches none of the codes the tests expect
        // (0, 1 or 2).
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs `reduct ARGS`.
    int run(const std::string& args) { return sh("\"$R\" " + args); }

    // Reads a whole file as bytes; a file that cannot be opened reads as an empty string, so a
    // missing output never equals nonempty expected bytes.
    static std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Replaces the file's contents in binary mode, so "\r\n" and '\0' bytes reach the tool exactly
    // as written.
    static void write(const std::string& p, const std::string& data) {
        std::ofstream f(p, std::ios::binary);
        f << data;
    }
    // Turns sample bytes into a string so they compare directly with read().
    static std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
    // Test data lives under REDUCT_TEST_DATA, outside the test folder, so it is named by full path
    // and quoted in shell commands.
    static std::string data(const std::string& name) {
        return std::string(REDUCT_TEST_DATA) + "/" + name;
    }
    // Little-endian records as the tool writes them raw.
    template <typename T>
    static std::string le(T v) {
        // Copies sizeof v bytes in host order: a std::uint16_t gives 2, le(21.5) gives 8 as a
        // double, le(21.5f) gives 4 and le(1017) gives 4 as an int.
        std::string b(sizeof v, '\0');
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    }
    static std::string time(std::uint32_t seconds, std::uint16_t millis = 0) {
        // A time record is 6 bytes, 4 of seconds then 2 of milliseconds; time(s, 250) is le(s)
        // followed by the 16-bit 250.
        return le(seconds) + le(millis);
    }

    fs::path dir_;
    std::string err_, out_;
};

// For every sample kind, each named method and each numbered coder codersFor lists must survive
// encode and decode through files.
TEST_F(Cli, FilesRoundTripThroughEveryMethodOfTheirKind) {
    for (const reduct::SampleKindInfo& kind : reduct::SAMPLE_KINDS) {
        const std::string type(kind.name);
        const auto s = reduct::samples::generate(type, 0.005);
        write(path("in.bin"), str(s.bytes));
        // The numbered coders are appended as decimal strings, the form -m also accepts.
        std::vector<std::string> methods = {"auto", "zstd", "stored"};
        for (int m : reduct::codersFor(kind.kind)) methods.push_back(std::to_string(m));
        for (const std::string& m : methods) {
            SCOPED_TRACE(type + " method " + m);
            // -f lets each pass replace c.rdf from the method before; --chunk 1000 gives each
            // frame several chunks.
            ASSERT_EQ(
                run("encode -f -m " + m + " --type " + type + " --chunk 1000 in.bin -o c.rdf"), 0)
                << err_;
            ASSERT_EQ(run("decode -f c.rdf -o back.bin"), 0) << err_;
            const reduct::MethodInfo* info = reduct::methodByName(m);
            // An all-digit name is a method number and indexes METHODS directly; a name
            // methodByName does not know leaves info null, and such runs are held to byte equality
            // like lossless ones.
            if (m.find_first_not_of("0123456789") == std::string::npos)
                info = &reduct::METHODS[static_cast<std::size_t>(std::stoi(m))];
            if (info == nullptr || info->lossless) {
                EXPECT_EQ(read(path("back.bin")), str(s.bytes));
            }
            // Lossy methods are held only to the same byte count, so the record count survives
            // even where values change.
            EXPECT_EQ(read(path("back.bin")).size(), s.bytes.size());
        }
    }
}

TEST_F(Cli, PipesRoundTripAndThreadsDoNotChangeTheBytes) {
    const auto s = reduct::samples::generate("u16", 0.1);
    write(path("in.bin"), str(s.bytes));
    // One thread over a redirected file and two over a pipe must give byte-identical frames.
    ASSERT_EQ(sh("\"$R\" encode -T 1 --type u16 --chunk 5000 - < in.bin > one.rdf"), 0) << err_;
    ASSERT_EQ(sh("cat in.bin | \"$R\" encode -T 2 --type u16 --chunk 5000 - > two.rdf"), 0) << err_;
    // 200000 u16 records are 400000 bytes, and 200000 / 5000 gives the 40 chunks the summary on
    // standard error must report.
    EXPECT_NE(err_.find("standard output: 400000 -> "), std::string::npos) << err_;
    EXPECT_NE(err_.find("200000 u16 records in 40 chunks"), std::string::npos) << err_;
    EXPECT_EQ(read(path("one.rdf")), read(path("two.rdf")));
    // Encode and decode joined by a pipe, with the default chunk size, must put the input back out
    // on standard output.
    ASSERT_EQ(sh("cat in.bin | \"$R\" encode -T 2 --type u16 - | \"$R\" decode -T 2 -"), 0) << err_;
    EXPECT_EQ(out_, str(s.bytes));
    // The frame's file name leads back to the input's.
    ASSERT_EQ(run("encode --type u16 in.bin"), 0) << err_;
    // -f is needed as in.bin already exists; the check then shows decode wrote the name with .rdf
    // dropped.
    ASSERT_EQ(run("decode -f in.bin.rdf"), 0) << err_;
    EXPECT_EQ(read(path("in.bin")), str(s.bytes));
}

TEST_F(Cli, TextOfAnyLengthConvertsAsItStreams) {
    // Over 1 MiB of text, so lines are cut where the tool's reads end.
    std::string csv = "when,level\n";
    // Expected u16 records, built low byte first.
    Bytes expected;
    for (int i = 0; i < 150000; ++i) {
        // (i * 37) % 60000 keeps each value below 60000, inside u16, while varying it from line to
        // line.
        const int v = (i * 37) % 60000;
        // Each line ends in "\r\n"; the first field is a time that --column level passes over.
        csv += std::to_string(1796947200 + i) + "," + std::to_string(v) + "\r\n";
        expected.push_back(static_cast<std::uint8_t>(v));
        expected.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    // Fails early if the text no longer exceeds 1 << 20 bytes, the size the comment above relies
    // on.
    ASSERT_GT(csv.size(), 1u << 20);
    write(path("in.csv"), csv);
    // The header names the columns, so --column level picks the second field by name; the frame
    // comes from standard input.
    ASSERT_EQ(sh("\"$R\" encode --type u16 --column level - < in.csv > f.rdf"), 0) << err_;
    ASSERT_EQ(run("decode f.rdf -o back.bin"), 0) << err_;
    EXPECT_EQ(read(path("back.bin")), str(expected));
}

TEST_F(Cli, BareStreamsMatchTheLibrary) {
    write(path("w.bin"), std::string("\x05\x00\x05\x00\x05\x00", 6));
    // --raw writes a bare stream with no frame; the method is named here and given by its number 2
    // on decode.
    ASSERT_EQ(run("encode --raw -m CM_WORD16_RUN w.bin -o w.m2"), 0) << err_;
    EXPECT_EQ(read(path("w.m2")), std::string("\x03\x80\x05\x00", 4));
    ASSERT_EQ(run("decode --raw -m 2 w.m2 -o w.back"), 0) << err_;
    EXPECT_EQ(read(path("w.back")), read(path("w.bin")));
    // A bare stream carries no method of its own, so decoding it without -m is a usage error, exit
    // 2.
    EXPECT_EQ(run("decode --raw w.m2"), 2) << "a bare stream needs its method";
    // A bare stream holds one method, so -m auto with --raw is refused with exit 2.
    EXPECT_EQ(run("encode --raw -m auto --type u16 w.bin"), 2) << "a bare stream has one method";
}

TEST_F(Cli, FilesWrittenBeforeFramesStillDecode) {
    // A legacy .rdc file from the test data must decode to the bytes kept beside it.
    ASSERT_EQ(run("decode '" + data("legacy_u16_m3.rdc") + "' -o u16.bin"), 0) << err_;
    EXPECT_EQ(read(path("u16.bin")), read(data("legacy_u16.bin")));
    // Decoding from standard input writes to standard output, captured in out_.
    ASSERT_EQ(sh("\"$R\" decode - < '" + data("legacy_f32_m6.rdc") + "'"), 0) << err_;
    EXPECT_EQ(out_, read(data("legacy_f32_m6.decoded")));
    ASSERT_EQ(run("info '" + data("legacy_f32_m6.rdc") + "'"), 0) << err_;
    // info reports method 6 as lossy, which is why its output is compared with the stored .decoded
    // file.
    EXPECT_NE(out_.find("method        6 CM_FLOAT_LZW (lossy)"), std::string::npos) << out_;
    EXPECT_NE(out_.find("1200 decoded"), std::string::npos) << out_;
}

TEST_F(Cli, DamagedRdcFilesAreRefusedAndLeaveNoOutput) {
    const std::string good = read(data("legacy_u16_m3.rdc"));
    // The variants drop the last 3 bytes, add one byte, hold only a 4-byte header, change its
    // fourth letter, set byte 4 to 7 with the rest kept, and flip one bit of byte 30.
    const struct {
        std::string data;
        const char* message;
    } cases[] = {
        {good.substr(0, good.size() - 3), "truncated"},
        {good + "x", "bytes follow the coded stream"},
        {"RDCT", "not a reduct file"},
        {"RDCX and more", "not a reduct file"},
        {std::string("RDCT\x07") + good.substr(5), "format version 7 is not supported"},
        {good.substr(0, 30) + char(good[30] ^ 0x01) + good.substr(31), "damaged"},
    };
    // Every variant must exit 1, name bad.rdc and the reason, and leave out.bin unwritten; no case
    // creates out.bin, so each check stands alone.
    for (const auto& c : cases) {
        write(path("bad.rdc"), c.data);
        EXPECT_EQ(run("decode bad.rdc -o out.bin"), 1);
        EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
        EXPECT_NE(err_.find("bad.rdc"), std::string::npos) << "the message names the file";
        EXPECT_FALSE(fs::exists(path("out.bin")));
    }
}

TEST_F(Cli, DamagedFramesNameTheLostRecordsAndSalvageKeepsTheRest) {
    // Stored chunks of 1000 u16 records: chunk c's payload begins at
    // 24 + c * (48 + 2000) + 48.
    const auto s = reduct::samples::generate("u16", 0.005);
    // 10000 bytes are 5000 u16 records, so --chunk 1000 makes 5 stored chunks.
    const std::string in = str(s.bytes).substr(0, 10000);
    write(path("in.bin"), in);
    ASSERT_EQ(run("encode -m stored --type u16 --chunk 1000 in.bin -o good.rdf"), 0) << err_;
    std::string frame = read(path("good.rdf"));
    // 24 + 5 * 2048 + 44 + 5 * 32 is 10468 bytes; a layout change fails here before the offsets
    // below point at the wrong bytes.
    ASSERT_EQ(frame.size(), 24 + 5 * 2048 + 44 + 5 * 32u);
    // Byte 10 of chunk 2's payload; flipping bit 0x40 keeps every size right and damages only the
    // content.
    frame[24 + 2 * 2048 + 48 + 10] ^= 0x40;
    write(path("bad.rdf"), frame);

    // One and two threads must report the same lost records.
    for (const char* threads : {"1", "2"}) {
        // Clears out.bin from the pass before, since the next check expects no output at all.
        fs::remove(path("out.bin"));
        EXPECT_EQ(run(std::string("decode -T ") + threads + " bad.rdf -o out.bin"), 1);
        EXPECT_NE(err_.find("bad.rdf: records 2000..2999 lost: chunk 2 damaged"), std::string::npos)
            << err_;
        EXPECT_FALSE(fs::exists(path("out.bin"))) << "no output without --salvage";

        // With --salvage the exit code stays 1, but out.bin is written without chunk 2.
        EXPECT_EQ(run(std::string("decode -f --salvage -T ") + threads + " bad.rdf -o out.bin"), 1);
        EXPECT_NE(err_.find("records 2000..2999 lost: chunk 2 damaged"), std::string::npos) << err_;
        EXPECT_NE(err_.find("1 part damaged: 1000 records lost"), std::string::npos) << err_;
        // Records 2000..2999 are bytes 4000..5999, so the salvage keeps bytes 0..3999 and
        // everything from byte 6000.
        EXPECT_EQ(read(path("out.bin")), in.substr(0, 4000) + in.substr(6000));
    }
    // A frame cut short: what is lost is named from where it ends, and info,
    // which finds no index, reads the frame through to say so.
    write(path("cut.rdf"), frame.substr(0, 24 + 4 * 2048 + 100));
    EXPECT_EQ(run("info cut.rdf"), 1);
    EXPECT_NE(err_.find("records 2000..2999 lost: chunk 2 damaged"), std::string::npos) << err_;
    EXPECT_NE(err_.find("records from 4000 on lost: the frame is cut short"), std::string::npos)
        << err_;
    // Salvaging from a pipe keeps records 0..1999 and 3000..3999, which are bytes 0..3999 and
    // 6000..7999.
    EXPECT_EQ(sh("\"$R\" decode --salvage - < cut.rdf"), 1);
    EXPECT_EQ(out_, in.substr(0, 4000) + in.substr(6000, 2000));
    // A damaged index loses nothing.
    std::string index = read(path("good.rdf"));
    index[index.size() - 30] ^= 0x01;
    write(path("index.rdf"), index);
    // Salvage reads every chunk in turn, so all.bin equals the input, yet the damage still gives
    // exit 1.
    EXPECT_EQ(run("decode --salvage index.rdf -o all.bin"), 1);
    EXPECT_NE(err_.find("index damaged"), std::string::npos) << err_;
    EXPECT_NE(err_.find("no records lost"), std::string::npos) << err_;
    EXPECT_EQ(read(path("all.bin")), in);
    // --range depends on the header and index to find chunks, so it fails outright here.
    EXPECT_EQ(run("decode --range 0:10 index.rdf -o part.bin"), 1);
    EXPECT_NE(err_.find("its header or index cannot be read"), std::string::npos) << err_;
}

TEST_F(Cli, RecordAndTimeRangesReadJustThoseRecords) {
    // Regular one-second timestamps from 2026-12-11T00:00:00Z.
    const auto s = reduct::samples::generate("time", 0.01);
    const std::string series = str(s.bytes);
    // Each time record is 6 bytes, so n counts records.
    const std::size_t n = series.size() / 6;
    ASSERT_GT(n, 5000u);
    write(path("t.bin"), series);
    ASSERT_EQ(run("encode --type time --chunk 1000 t.bin -o t.rdf"), 0) << err_;

    // FIRST:COUNT 1500:2100 is records 1500..3599; substr takes a position, 1500 * 6, and a
    // length, 2100 * 6.
    ASSERT_EQ(run("decode --range 1500:2100 t.rdf -o r.bin"), 0) << err_;
    EXPECT_EQ(read(path("r.bin")), series.substr(1500 * 6, 2100 * 6));
    // Starting at n with a count of 0 is allowed and writes an empty file; -f replaces r.bin.
    ASSERT_EQ(run("decode -f --range " + std::to_string(n) + ":0 t.rdf -o r.bin"), 0) << err_;
    EXPECT_EQ(read(path("r.bin")), "");
    // Half open, by date and time or by seconds since 1970 (fractions too).
    for (const char* range : {"2026-12-11T00:16:40/2026-12-11T00:50:00", "1796948200/1796950200",
                              "1796948199.001/1796950199.5"}) {
        // Each window names records 1000..2999: 00:16:40 is 1000 s after the first record and
        // 00:50:00 is 3000 s. With fractions, .001 leaves out record 999 at +999 s, and .5 keeps
        // record 2999 but not 3000.
        ASSERT_EQ(run(std::string("decode -f -T 2 --time ") + range + " t.rdf -o w.bin"), 0)
            << err_;
        EXPECT_EQ(read(path("w.bin")), series.substr(1000 * 6, 2000 * 6)) << range;
    }

    // Code 2 marks usage errors and 1 errors in the data: n - 1 plus a count of 2 passes the end,
    // standard input can't be searched, range and time together, a count missing, TO missing, and
    // a u16 frame.
    const struct {
        std::string args;
        int code;
        const char* message;
    } refused[] = {
        {"--range " + std::to_string(n - 1) + ":2 t.rdf", 1, "reaches past them"},
        {"--range 0:1 - < t.rdf", 2, "need a file, not standard input"},
        {"--range 1:2 --time 1/2 t.rdf", 2, "not both"},
        {"--range 5 t.rdf", 2, "FIRST:COUNT"},
        {"--time 2026-12-11T00:00:00 t.rdf", 2, "FROM/TO"},
        {"--time 0/1 u16.rdf", 1, "needs a frame of timestamps"},
    };
    // u16.rdf is made before the loop, for the last case only.
    write(path("u16.bin"), std::string("\x01\x00\x02\x00", 4));
    ASSERT_EQ(run("encode --type u16 u16.bin -o u16.rdf"), 0) << err_;
    for (const auto& c : refused) {
        // sh is used since one case redirects standard input; -o x.bin follows each case's file.
        EXPECT_EQ(sh("\"$R\" decode -f " + c.args + " -o x.bin"), c.code) << c.args;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.args << ": " << err_;
        EXPECT_FALSE(fs::exists(path("x.bin"))) << c.args;
    }
}

TEST_F(Cli, InfoSaysWhatAFrameHolds) {
    const auto s = reduct::samples::generate("time", 0.01);
    write(path("t.bin"), str(s.bytes));
    ASSERT_EQ(run("encode -m zstd --type time --chunk 1000 t.bin -o t.rdf"), 0) << err_;
    const std::size_t records = s.bytes.size() / 6;
    // Rounds up, so 5001 records would need 6 chunks of up to 1000.
    const std::size_t chunks = (records + 999) / 1000;
    ASSERT_EQ(run("info -v t.rdf"), 0) << err_;
    // Each line must appear somewhere in the output, in any order; the zstd line lists the second
    // chunk, whose first time is 1000 s (00:16:40) after the start.
    for (const std::string& line :
         {std::string("t.rdf: frame of time samples\n"),
          "  records       " + std::to_string(records) + " (" + std::to_string(s.bytes.size()) +
              " bytes)\n",
          "  chunks        " + std::to_string(chunks) + " of up to 1000 records\n",
          "  codecs        zstd x" + std::to_string(chunks) + "\n",
          std::string("  first time    2026-12-11T00:00:00.000Z (times never go back: --time "
                      "works)\n"),
          std::string("  zstd                2026-12-11T00:16:40.000Z\n")})
        EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
    // The last time and the span come from the last chunk.
    EXPECT_NE(out_.find("  last time     2026-12-11T01:39:59.000Z\n  span          01:39:59.000\n"),
              std::string::npos)
        << out_;
    // info wants files; standard input is a usage error, exit 2.
    EXPECT_EQ(run("info - < t.rdf"), 2);
    write(path("junk"), "not a frame at all");
    // A file that is no frame gives exit 1 and a message naming it.
    EXPECT_EQ(run("info junk"), 1);
    EXPECT_NE(err_.find("junk: not a reduct file"), std::string::npos) << err_;
}

TEST_F(Cli, CsvColumnsByNumberOrHeaderName) {
    // ';' separates the fields; the header, the comment line and the blank line make no records,
    // leaving 3 rows.
    write(path("d.csv"),
          "time;level;count\n# a comment\n2026-12-11T00:00:00Z;1.5;7\n1796947201.5;2.5;7\n\n"
          "2026-12-11 00:00:02.250;3;9\n");
    // The count column holds 7, 7 and 9, written as u16.
    ASSERT_EQ(run("encode -m 2 --type u16 --column count d.csv -o c.rdf"), 0) << err_;
    ASSERT_EQ(run("decode c.rdf -o c.bin"), 0) << err_;
    EXPECT_EQ(read(path("c.bin")), std::string("\x07\x00\x07\x00\x09\x00", 6));
    // Column 1, picked by number, holds three different timestamp spellings.
    ASSERT_EQ(run("encode --type time --column 1 d.csv -o t.rdf"), 0) << err_;
    ASSERT_EQ(run("decode t.rdf -o t.bin"), 0) << err_;
    // 1796947200 s + 0 ms, + 1 s 500 ms, + 2 s 250 ms.
    EXPECT_EQ(read(path("t.bin")), std::string("\x00\x3D\x1B\x6B\x00\x00"
                                               "\x01\x3D\x1B\x6B\xF4\x01"
                                               "\x02\x3D\x1B\x6B\xFA\x00",
                                               18));
}

TEST_F(Cli, InputErrorsNameTheFileAndLineAndLeaveNoOutput) {
    const struct {
        const char* text;
        const char* args;
        const char* message;
    } cases[] = {
        {"v\n1\n2\nabc\n", "--type u16", "bad.csv:4: column 1: 'abc' is not a whole number"},
        {"1,2\n3\n", "--type u16 --column 2", "bad.csv:2: has 1 column(s); column 2 wanted"},
        {"a,b\n1,2\n", "--type u16 --column c",
         "bad.csv:1: no column named 'c' in the header; its columns: 'a', 'b'"},
        {"70000\n", "--type u16", "bad.csv:1: column 1: '70000' is outside -32768..65535"},
        {"# nothing\n", "--type f32", "bad.csv: no samples found"},
        {"1\n2\n", "--type u16 --column 0", "bad.csv: column numbers start at 1"},
    };
    // Each text must fail with exit 1 and its message; -f rules out an existing output as the
    // cause, and out.rdf must not exist afterwards.
    for (const auto& c : cases) {
        write(path("bad.csv"), c.text);
        EXPECT_EQ(run(std::string("encode -f ") + c.args + " bad.csv -o out.rdf"), 1);
        EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
        EXPECT_FALSE(fs::exists(path("out.rdf"))) << "no output after a failure";
    }
    // 3 bytes are not a multiple of the 2-byte u16 record.
    write(path("odd.bin"), "abc");
    EXPECT_EQ(run("encode --type u16 odd.bin -o out.rdf"), 1);
    EXPECT_NE(err_.find("odd.bin: 3 bytes is not a whole number of u16 samples"), std::string::npos)
        << err_;
    EXPECT_FALSE(fs::exists(path("out.rdf")));
}

TEST_F(Cli, RefusesToReplaceFilesWithoutForceAndReportsUsageErrors) {
    write(path("in.bin"), std::string("\x01\x00\x02\x00", 4));
    // Without -o encode writes in.bin.rdf beside the input.
    ASSERT_EQ(run("encode -m 2 in.bin"), 0) << err_;
    EXPECT_TRUE(fs::exists(path("in.bin.rdf")));
    // A second run finds in.bin.rdf present and exits 1; with -f it replaces the file.
    EXPECT_EQ(run("encode -m 2 in.bin"), 1);
    EXPECT_NE(err_.find("exists (use -f"), std::string::npos) << err_;
    EXPECT_EQ(run("encode -m 2 -f in.bin"), 0) << err_;
    // /dev/null as output must succeed.
    ASSERT_EQ(run("decode in.bin.rdf -o /dev/null"), 0) << "devices are written in place";
    const struct {
        const char* args;
        const char* message;
    } usage[] = {
        {"encode -m 14 in.bin", "method 14 does not exist"},
        {"encode in.bin", "-m auto needs the sample type"},
        {"encode -m 7 --type u16 in.bin", "method 7 CM_DOUBLE_LZW does not code u16 samples"},
        {"encode -m 2 -T 0 in.bin", "-T wants a number of threads from 1 to 256"},
        {"encode -m 3 --range 0:1 in.bin", "--range LOW:HIGH goes with method 6"},
        {"frobnicate", "unknown command"},
    };
    // Every usage case exits 2, with a message saying what was wrong.
    for (const auto& c : usage) {
        EXPECT_EQ(run(c.args), 2) << c.args;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.args << ": " << err_;
    }
    // A missing input is a data error, exit 1, not a usage error.
    EXPECT_EQ(run("encode -m 2 missing.bin"), 1);
    EXPECT_NE(err_.find("missing.bin: cannot open"), std::string::npos) << err_;
    // --help prints usage on standard output and exits 0.
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(out_.find("decode [-T THREADS] [--range FIRST:COUNT | --time FROM/TO]"),
              std::string::npos);
}

TEST_F(Cli, MethodsListsEveryMethodWithTheKindsItTakes) {
    ASSERT_EQ(run("methods"), 0) << err_;
    // Each name in METHODS must appear in the listing.
    for (const reduct::MethodInfo& m : reduct::METHODS)
        EXPECT_NE(out_.find(std::string(m.name)), std::string::npos) << out_;
    // Checks one whole row, spacing included, so the kinds and the lossless mark must line up.
    EXPECT_NE(out_.find("CM_WORD32_RUN        i32 f32 f64  lossless"), std::string::npos) << out_;
}

// What analyze recommends is what `encode` then does: the recommended
// options make a frame of exactly the ratio it names, and it never names a
// codec where nothing shrinks the data.
TEST_F(Cli, AnalyzeRecommendsWhatEncodeDoesAndNeverAGrowingCodec) {
    // A fixed seed makes the noise the same in every run.
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] {
        // The 13, 7 and 17 shifts advance the 64-bit state.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return x;
    };
    std::string tidy = "pressure\n", noise, analog = "time,value\n";
    // 30000 values, 1000..1006, each repeated 10 times, under a header.
    for (int i = 0; i < 30000; ++i) tidy += std::to_string(1000 + (i / 10) % 7) + "\n";
    // One byte per step from bits 40..47 of the state: 100000 bytes, or 50000 u16 records.
    for (int i = 0; i < 100000; ++i) noise += static_cast<char>(next() >> 40);
    // A noisy analog series as a CSV export gives it: few digits, so no
    // Reduct method shrinks its doubles while zstd does.
    for (int i = 0; i < 40000; ++i) {
        // x >> 11 keeps 53 bits, and dividing by that float brings them into [0, 1); subtracting
        // 0.5 gives noise in [-0.5, 0.5).
        const double noiseValue = static_cast<double>(next() >> 11) / 9007199254740992.0 - 0.5;
        char line[64];
        // %.3f keeps three decimals of a value near 50 plus or minus 10.
        std::snprintf(line, sizeof line, "%d,%.3f\n", 1796947200 + i,
                      50 + 10 * std::sin(i / 2000.0) + noiseValue);
        analog += line;
    }
    write(path("tidy.csv"), tidy);
    write(path("noise.bin"), noise);
    write(path("analog.csv"), analog);
    // shrinks says whether analyze must recommend a way to encode; the note must appear in the
    // report, and "" is found in any report.
    const struct {
        const char* input;
        const char* type;
        bool shrinks;
        const char* note;
    } cases[] = {
        {"tidy.csv", "u16", true, ""},
        {"noise.bin", "u16", false, "no lossless Reduct method makes this data smaller"},
        {"analog.csv --column value", "f64", true,
         "no lossless Reduct method makes this data smaller"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string input = std::string(c.input) + " --type " + c.type;
        ASSERT_EQ(run("analyze --min-time 0.001 -T 2 " + input), 0) << err_;
        const std::string report = out_;
        EXPECT_NE(report.find(c.note), std::string::npos) << report;
        EXPECT_NE(report.find("zlib level 6"), std::string::npos) << report;
        // "recommended: -m auto[ --exact-lossy], ratio R as a frame"
        const std::size_t at = report.find("recommended: -m auto");
        // "recommended: -m auto" must appear exactly when the case shrinks.
        ASSERT_EQ(at != std::string::npos, c.shrinks) << report;
        std::string options = "-m auto", named;
        if (c.shrinks) {
            const std::size_t comma = report.find(", ratio ", at);
            // "recommended: " is 13 characters, so options starts at "-m auto" and runs up to ",
            // ratio ", taking a flag such as --exact-lossy along.
            options = report.substr(at + 13, comma - at - 13);
            // ", ratio " is 8 characters; named is the ratio text up to the next space.
            named = report.substr(comma + 8, report.find(' ', comma + 8) - comma - 8);
        }
        // Encodes with the recommended options, or plain -m auto where nothing shrinks.
        ASSERT_EQ(run("encode -f " + options + " " + input + " -o f.rdf"), 0) << err_;
        const std::uint64_t frameBytes = fs::file_size(path("f.rdf"));
        ASSERT_EQ(run("info f.rdf"), 0) << err_;
        const std::size_t bytes = out_.find(" bytes)");
        ASSERT_NE(bytes, std::string::npos) << out_;
        // info prints the raw size as "(N bytes)"; rfind finds the '(' before " bytes)", and
        // stoull reads the digits after it.
        const std::uint64_t raw = std::stoull(out_.substr(out_.rfind('(', bytes) + 1));
        if (!c.shrinks) {
            EXPECT_NE(report.find("recommended: nothing shrinks this data"), std::string::npos);
            // For noise the frame is at least as large as the raw data.
            EXPECT_GE(frameBytes, raw);
            continue;
        }
        char ratio[32];
        // Two decimals, as the report prints them: 60000 raw bytes over a 12000-byte frame gives
        // "5.00".
        std::snprintf(ratio, sizeof ratio, "%.2f",
                      static_cast<double>(raw) / static_cast<double>(frameBytes));
        EXPECT_EQ(named, ratio) << report;
        EXPECT_LT(frameBytes, raw);
    }
}

// The samples tool writes into the folder it is given; an option is no
// folder name.
TEST_F(Cli, SamplesToolAnswersOptionsWithItsUsage) {
    // "a b" passes two arguments; each set must give exit 2 and the usage on standard error.
    for (const char* args : {"--help", "-h", "a b"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(sh("'" REDUCT_SAMPLES_TOOL "' " + std::string(args)), 2);
        EXPECT_NE(err_.find("usage: reduct-samples [DIR]"), std::string::npos) << err_;
        EXPECT_TRUE(out_.empty()) << out_;
        // No argument may become a folder in the test folder, the working directory.
        EXPECT_FALSE(fs::exists(path("--help")));
        EXPECT_FALSE(fs::exists(path("-h")));
        EXPECT_FALSE(fs::exists(path("a")));
    }
}

}  // namespace

// A spreadsheet's export as it comes: a byte-order mark, ';' between
// fields, decimal commas, ON/OFF states, times with a UTC offset in several
// spellings, Windows line ends and a comment.
TEST_F(Cli, EuropeanSpreadsheetExportsEncode) {
    // Quoted, as the path lies outside the test folder.
    const std::string csv = "'" + data("european.csv") + "'";
    const std::uint32_t seven = 1767423600;  // 2026-01-03T07:00:00Z
    // The times are seven, one second and two and a quarter seconds later, then a minute later;
    // both float types read the same four decimals; column 3 is picked by number.
    const struct {
        const char* args;
        std::string records;
    } columns[] = {
        {"--type time --column timestamp",
         time(seven) + time(seven + 1) + time(seven + 2, 250) + time(seven + 60)},
        {"--type f64 --column temperature_c", le(21.5) + le(21.25) + le(-0.75) + le(22.125)},
        {"--type f32 --column temperature_c", le(21.5f) + le(21.25f) + le(-0.75f) + le(22.125f)},
        {"--type i32 --column 3", le(1017) + le(1018) + le(1019) + le(1020)},
        {"--type flag --column pump", std::string("\x01\x00\x01\x00", 4)},
    };
    for (const auto& c : columns) {
        // With --decimal , alone, ';' must be found without --delimiter, and both runs must give
        // the same records.
        for (const char* format : {"--decimal ,", "--decimal , --delimiter ';'"}) {
            SCOPED_TRACE(std::string(c.args) + " " + format);
            ASSERT_EQ(
                run(std::string("encode -f ") + format + " " + c.args + " " + csv + " -o c.rdf"), 0)
                << err_;
            // The summary must give the count of 4 records and no warning.
            EXPECT_NE(err_.find("4 "), std::string::npos) << err_;
            EXPECT_NE(err_.find("1 comment line skipped"), std::string::npos) << err_;
            EXPECT_EQ(err_.find("warning"), std::string::npos) << err_;
            ASSERT_EQ(run("decode -f c.rdf -o c.bin"), 0) << err_;
            EXPECT_EQ(read(path("c.bin")), c.records);
        }
    }
    // Without --decimal the commas are no decimal marks, and the message
    // says what would read them.
    EXPECT_EQ(run("encode --type f64 --column temperature_c " + csv + " -o x.rdf"), 1);
    EXPECT_NE(err_.find("european.csv:3: column 2: '21,50' is not a number (--decimal , reads "
                        "decimal commas)"),
              std::string::npos)
        << err_;
    // A column not there: the message lists those that are.
    EXPECT_EQ(run("encode --decimal , --type f64 --column temperature " + csv + " -o x.rdf"), 1);
    EXPECT_NE(err_.find("no column named 'temperature' in the header; its columns: 'timestamp', "
                        "'temperature_c', 'counter', 'pump'"),
              std::string::npos)
        << err_;
    // Neither failed run leaves x.rdf.
    EXPECT_FALSE(fs::exists(path("x.rdf")));
}

TEST_F(Cli, TimestampsInTheSpellingsExportsUse) {
    const std::uint32_t half = 1796977800;  // 2026-12-11T08:30:00Z
    // Every spelling encodes to 08:30:00Z, with or without .250: 09:30+01:00 minus its offset,
    // 10:00+0130 minus 1 h 30, 03:30-05:00 plus 5 h. The date alone is midnight, 1796947200, which
    // is half minus 30600 s (8.5 h).
    const struct {
        const char* field;
        std::string record;
    } accepted[] = {
        {"2026-12-11T08:30:00.250Z", time(half, 250)},
        {"2026-12-11T09:30:00.250+01:00", time(half, 250)},
        {"2026-12-11T03:30:00.250-05:00", time(half, 250)},
        {"2026-12-11T10:00:00.250+0130", time(half, 250)},
        {"2026-12-11T09:30:00+01", time(half)},
        {"2026-12-11 08:30:00,250", time(half, 250)},
        {"2026-12-11T08:30", time(half)},
        {"2026-12-11T09:30+01:00", time(half)},
        {"2026-12-11", time(1796947200)},
        {"2024-02-29T00:00:00Z", time(1709164800)},
        {"1796977800.25", time(half, 250)},
    };
    // One column under the header t, so every spelling is read in a single run.
    std::string column = "t\n", expected;
    for (const auto& c : accepted) {
        column += std::string(c.field) + "\n";
        expected += c.record;
    }
    write(path("t.csv"), column);
    ASSERT_EQ(run("encode --type time t.csv -o t.rdf"), 0) << err_;
    ASSERT_EQ(run("decode t.rdf -o t.bin"), 0) << err_;
    EXPECT_EQ(read(path("t.bin")), expected);

    // Refused: the 29th in a February of no leap year, hour 24, a one-digit offset, a dot without
    // digits, month 13, an hour without minutes, a time that is 23:30 in 1969 once its offset is
    // applied, and a zone word.
    for (const char* field :
         {"2026-02-29T00:00:00Z", "2026-12-11T24:00", "2026-12-11T08:30+1", "2026-12-11T08:30:00.Z",
          "2026-13-01", "2026-12-11T08", "1970-01-01T00:30:00+01:00", "2026-12-11T08:30:00 UTC"}) {
        SCOPED_TRACE(field);
        write(path("bad.csv"), std::string("t\n") + field + "\n");
        EXPECT_EQ(run("encode -f --type time bad.csv -o x.rdf"), 1);
        EXPECT_NE(err_.find("bad.csv:2: column 1: '" + std::string(field) + "' is not a timestamp"),
                  std::string::npos)
            << err_;
    }
}

TEST_F(Cli, FlagsInEveryWordExportsUse) {
    // After the header, the words give 1, 0, 1, 0, 1, 0, and the numbers 0 and 255 stay as they
    // are.
    write(path("f.csv"), "state\non\nOFF\nTrue\nfalse\nYES\nno\n0\n255\n");
    ASSERT_EQ(run("encode --type flag f.csv -o f.rdf"), 0) << err_;
    ASSERT_EQ(run("decode f.rdf -o f.bin"), 0) << err_;
    EXPECT_EQ(read(path("f.bin")), std::string("\x01\x00\x01\x00\x01\x00\x00\xff", 8));
    // A first line of flag words is data, not a header.
    write(path("g.csv"), "ON\nOFF\n");
    ASSERT_EQ(run("encode --type flag g.csv -o g.rdf"), 0) << err_;
    // Both lines are counted as records.
    EXPECT_NE(err_.find("2 flag records"), std::string::npos) << err_;
    for (const auto& [field, message] :
         {std::pair{"maybe", "is not a flag"}, std::pair{"256", "is outside 0..255"}}) {
        write(path("bad.csv"), std::string("state\non\n") + field + "\n");
        EXPECT_EQ(run("encode -f --type flag bad.csv -o x.rdf"), 1);
        EXPECT_NE(err_.find("bad.csv:3: column 1: '" + std::string(field) + "' " + message),
                  std::string::npos)
            << err_;
    }
}

// What would change data without a word is said: a lossy method's effect,
// a stream larger than its source, plain numbers taken as times, times that
// go back, comment lines skipped.
TEST_F(Cli, EncodeSaysWhatALossyGrowingOrOddInputDid) {
    std::string noise;
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    // 1000 doubles, 8000 bytes, from the same shift steps as the analyze test.
    for (int i = 0; i < 1000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        noise += le(static_cast<double>(x >> 11));
    }
    write(path("noise.bin"), noise);
    // Only 2 and 7 are neither 0 nor 1, which matches the 2 of 5 values changed; bits.csv holds
    // only 0 and 1.
    write(path("flags.csv"), "0\n2\n1\n7\n0\n");
    write(path("bits.csv"), "0\n1\n1\n0\n");
    // The times step 1 s, 2.5 s and 0.5 s.
    write(path("irregular.csv"),
          "2026-01-01T00:00:00Z\n2026-01-01T00:00:01Z\n2026-01-01T00:00:03.5Z\n"
          "2026-01-01T00:00:04Z\n");
    write(path("plain.csv"), "1\n2\n3\n");
    // The third time is earlier than the second, so record 2, counting from 0, goes back.
    write(path("back.csv"), "2026-01-01T00:00:05Z\n2026-01-01T00:00:06Z\n2026-01-01T00:00:04Z\n");
    // Two comment lines come before the header v.
    write(path("notes.csv"), "# unit: bar\n# site 4\nv\n1\n2\n");
    const struct {
        const char* command;
        const char* said;
    } cases[] = {
        {"encode -m 5 --type flag flags.csv -o o.rdf",
         "o.rdf: 5 -> 150 bytes (ratio 0.03): 5 flag records in 1 chunk: CM_BIT_PACK x1; LOSSY: 2 "
         "of 5 values changed, the largest by 6 (-m auto keeps every bit)"},
        {"encode -m 0 irregular.csv -o o.rdf",
         "LOSSY: 2 of 4 values changed, the largest by 1500 ms"},
        {"encode --raw -m 0 --type time irregular.csv -o o.m0",
         "o.m0: 24 -> 12 bytes (ratio 2.00): one CM_REGULAR_TIME stream; LOSSY: 2 of 4 values "
         "changed, the largest by 1500 ms"},
        {"encode -m 5 --type flag bits.csv -o o.rdf",
         "lossy method, but every value came back exactly"},
        {"encode -m 5 --type flag - < flags.csv > o.rdf",
         "LOSSY method: decoded values may differ (measured only when IN and OUT are files)"},
        {"encode --raw -m 10 --type f64 noise.bin -o o.m10",
         "bytes) is larger than its source (8000 bytes)"},
        {"encode --type time plain.csv -o o.rdf",
         "warning: plain.csv: --type time read 3 plain numbers as seconds since 1970 (the first, "
         "1, is 1970-01-01T00:00:01.000Z)"},
        {"encode --type time back.csv -o o.rdf",
         "warning: back.csv: times go back at record 2 (2026-01-01T00:00:04.000Z after "
         "2026-01-01T00:00:06.000Z); decode --time cannot search this frame"},
        {"encode --type u16 notes.csv -o o.rdf", "; 2 comment lines skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // rm -f o.* clears earlier outputs, so no run is refused for an existing file.
        ASSERT_EQ(sh("rm -f o.*; \"$R\" " + std::string(c.command)), 0) << err_;
        EXPECT_NE(err_.find(c.said), std::string::npos) << err_;
    }
    // A named pipe is not read twice: the summary says the error was not
    // measured, and the run succeeds.
    ASSERT_EQ(sh("mkfifo pipe.csv && { cat flags.csv > pipe.csv & } && \"$R\" encode -m 5 --type "
                 "flag pipe.csv -o piped.rdf"),
              0)
        << err_;
    EXPECT_NE(err_.find("LOSSY method: decoded values may differ (measured only when IN and OUT "
                        "are files)"),
              std::string::npos)
        << err_;
    // Nothing to say about a lossless frame of tidy data.
    ASSERT_EQ(run("encode -m 2 --type u16 notes.csv -o quiet.rdf"), 0) << err_;
    EXPECT_EQ(err_.find("warning"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("LOSSY"), std::string::npos) << err_;
}

// Text out of decode: what a CSV went in as comes back as text that encodes
// to the same samples (times in UTC with milliseconds, floats in their
// shortest exact form), and raw bytes never take a text file's name.
TEST_F(Cli, DecodedTextEncodesBackToTheSameSamples) {
    // For each kind, raw bytes to frame, frame to text, text to frame and frame to raw must give
    // back the same bytes.
    for (const reduct::SampleKindInfo& kind : reduct::SAMPLE_KINDS) {
        const std::string type(kind.name);
        SCOPED_TRACE(type);
        const auto s = reduct::samples::generate(type, 0.002);
        write(path("in.bin"), str(s.bytes));
        ASSERT_EQ(run("encode -f --type " + type + " in.bin -o a.rdf"), 0) << err_;
        // The .csv name makes decode write text.
        ASSERT_EQ(run("decode -f a.rdf -o a.csv"), 0) << err_;
        // The record count is the byte count divided by the kind's record size.
        EXPECT_NE(err_.find("a.csv: " + std::to_string(s.bytes.size() / kind.recordSize) + " " +
                            type + " records written as text"),
                  std::string::npos)
            << err_;
        ASSERT_EQ(run("encode -f --type " + type + " a.csv -o b.rdf"), 0) << err_;
        ASSERT_EQ(run("decode -f b.rdf -o b.bin"), 0) << err_;
        EXPECT_EQ(read(path("b.bin")), str(s.bytes));
    }
    // 250 ms and 5 ms, so text shows milliseconds as three digits: .005.
    write(path("t.bin"), time(1796977800, 250) + time(1796977801, 5));
    ASSERT_EQ(run("encode --type time t.bin -o t.rdf"), 0) << err_;
    ASSERT_EQ(run("decode t.rdf --format csv -o -"), 0) << err_;
    EXPECT_EQ(out_, "2026-12-11T08:30:00.250Z\n2026-12-11T08:30:01.005Z\n");
    // 0.1, a subnormal, the largest float and 100: each is printed in the shortest text that reads
    // back the same float, and 100 needs no decimals.
    write(path("f.bin"), le(0.1f) + le(-1e-45f) + le(3.4028235e38f) + le(100.0f));
    ASSERT_EQ(run("encode --type f32 f.bin -o f.rdf"), 0) << err_;
    ASSERT_EQ(run("decode f.rdf --format csv -o -"), 0) << err_;
    EXPECT_EQ(out_, "0.1\n-1e-45\n3.4028235e+38\n100\n");
}

TEST_F(Cli, DecodeChoosesTextOrRawByTheOutputsName) {
    write(path("small.csv"), "level\n10\n20\n30\n");
    // i32 from text; without -o the frame is small.csv.rdf.
    ASSERT_EQ(run("encode --type i32 small.csv"), 0) << err_;
    // The trap: the frame of small.csv decodes back to small.csv, as text.
    ASSERT_EQ(run("decode -f small.csv.rdf"), 0) << err_;
    EXPECT_EQ(read(path("small.csv")), "10\n20\n30\n");
    // The same three values as raw 4-byte i32 records.
    const std::string raw = le(10) + le(20) + le(30);
    // .bin is raw, .TXT in upper case and .tsv are text, --format overrides the name either way,
    // and -o - writes raw bytes to standard output.
    const struct {
        const char* args;
        const char* file;  // written, with `contents`
        std::string contents;
    } cases[] = {
        {"small.csv.rdf -o x.bin", "x.bin", raw},
        {"small.csv.rdf -o x.TXT", "x.TXT", "10\n20\n30\n"},
        {"small.csv.rdf -o x.tsv", "x.tsv", "10\n20\n30\n"},
        {"--format csv small.csv.rdf -o x.bin", "x.bin", "10\n20\n30\n"},
        {"--format raw small.csv.rdf -o x.dat", "x.dat", raw},
        {"small.csv.rdf -o - > x.out", "x.out", raw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // rm -f x.* clears the pass before, so each file read is this pass's.
        ASSERT_EQ(sh(std::string("rm -f x.*; \"$R\" decode ") + c.args), 0) << err_;
        EXPECT_EQ(read(path(c.file)), c.contents);
    }
    // A frame named without .csv gets .csv added when text is asked for.
    ASSERT_EQ(sh("cp small.csv.rdf level.rdf && \"$R\" decode --format csv level.rdf"), 0) << err_;
    EXPECT_EQ(read(path("level.csv")), "10\n20\n30\n");
    // Raw bytes under a text name are refused, and nothing is written.
    EXPECT_EQ(run("decode --format raw small.csv.rdf -o y.csv"), 2);
    EXPECT_NE(err_.find("y.csv is a text file's name, and --format raw writes binary samples"),
              std::string::npos)
        << err_;
    EXPECT_FALSE(fs::exists(path("y.csv")));
    // An unknown format is a usage error.
    EXPECT_EQ(run("decode --format xml small.csv.rdf"), 2);
}

TEST_F(Cli, AnEmptyTimeWindowIsSaid) {
    // Three records, at 0, 1 and 2 s.
    write(path("t.bin"), time(1796947200) + time(1796947201) + time(1796947202));
    ASSERT_EQ(run("encode --type time t.bin -o t.rdf"), 0) << err_;
    const std::string there =
        "(its times run from 2026-12-11T00:00:00.000Z to 2026-12-11T00:00:02.000Z)";
    // A window after the data, FROM after TO, and the half-open [0.5 s, 1 s), which holds none as
    // records sit on whole seconds.
    const struct {
        const char* window;
        std::string said;
    } cases[] = {
        {"2027-01-01/2028-01-01",
         "no records in 2027-01-01T00:00:00.000Z/2028-01-01T00:00:00.000Z " + there},
        {"2026-12-11T00:00:02/2026-12-11T00:00:01",
         "no records in 2026-12-11T00:00:02.000Z/2026-12-11T00:00:01.000Z, as FROM is not "
         "before TO " +
             there},
        {"2026-12-11T00:00:00.500/2026-12-11T00:00:01", "no records in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        // An empty window still exits 0 and writes w.bin with 0 records; -f replaces it.
        ASSERT_EQ(run(std::string("decode -f --time ") + c.window + " t.rdf -o w.bin"), 0) << err_;
        EXPECT_NE(err_.find("t.rdf: " + c.said), std::string::npos) << err_;
        EXPECT_NE(err_.find("w.bin: 0 time records written"), std::string::npos) << err_;
    }
    // [1 s, 2 s) holds only the record at 1 s, reported in the singular.
    ASSERT_EQ(run("decode -f --time 2026-12-11T00:00:01/2026-12-11T00:00:02 t.rdf -o w.bin"), 0);
    EXPECT_EQ(err_.find("no records"), std::string::npos) << err_;
    EXPECT_NE(err_.find("w.bin: 1 time record written"), std::string::npos) << err_;
}

TEST_F(Cli, InfoTakesSeveralFilesAndWritesJson) {
    // The second time is 86400 + 3661 s and 500 ms after the first: 1 d 01:01:01.500, or 90061.5
    // s.
    write(path("t.bin"), time(1796947200) + time(1796947200 + 86400 + 3661, 500));
    write(path("u.bin"), std::string("\x01\x00\x02\x00", 4));
    ASSERT_EQ(run("encode --type time t.bin -o t.rdf"), 0) << err_;
    // The JSON check expects these 4 bytes to end up in one stored chunk despite -m zstd.
    ASSERT_EQ(run("encode --type u16 -m zstd u.bin -o u.rdf"), 0) << err_;
    ASSERT_EQ(run("info t.rdf u.rdf"), 0) << err_;
    // A blank line separates the files; t.rdf's block ends with its span.
    EXPECT_NE(out_.find("  span          1 d 01:01:01.500\n\nu.rdf: frame of u16 samples\n"),
              std::string::npos)
        << out_;
    write(path("junk"), "not a frame");
    // junk makes the exit 1, but all four files are still reported, in argument order, junk with
    // an error entry.
    EXPECT_EQ(run("info --json -v t.rdf junk u.rdf '" + data("legacy_u16_m3.rdc") + "'"), 1);
    EXPECT_NE(err_.find("junk: not a reduct file"), std::string::npos) << err_;
    // Python reads the JSON back, as a script would.
    write(path("info.json"), out_);
    const char* check = R"(import json, sys
a = json.load(open("info.json"))
assert [o["file"] for o in a][:3] == ["t.rdf", "junk", "u.rdf"], a
t, junk, u, rdc = a
assert t["kind"] == "time" and t["records"] == 2 and t["time_sorted"] is True, t
assert t["first_time"] == "2026-12-11T00:00:00.000Z", t
assert t["last_time"] == "2026-12-12T01:01:01.500Z", t
assert t["span_seconds"] == 90061.5, t
assert t["chunk_list"][0]["first_record"] == 0, t
assert "not a reduct file" in junk["error"], junk
assert u["codecs"] == {"stored": 1} and u["record_bytes"] == 4 and "first_time" not in u, u
assert rdc["format"] == "rdc" and rdc["method"] == 3 and rdc["kind"] == "u16", rdc
)";
    write(path("check.py"), check);
    // Exit 0 means every assert in the script held.
    EXPECT_EQ(sh("/usr/bin/python3 check.py"), 0) << err_;
}

TEST_F(Cli, VerifyReadsEveryChunkAndFailsOnAnyDamage) {
    const auto s = reduct::samples::generate("u16", 0.005);
    write(path("in.bin"), str(s.bytes).substr(0, 10000));
    ASSERT_EQ(run("encode -m stored --type u16 --chunk 1000 in.bin -o good.rdf"), 0) << err_;
    std::string frame = read(path("good.rdf"));
    // Chunk 2's payload: what info cannot see, as it reads the index only.
    frame[24 + 2 * 2048 + 48 + 10] ^= 0x40;
    write(path("bad.rdf"), frame);
    // Cut 100 bytes into chunk 4.
    write(path("cut.rdf"), frame.substr(0, 24 + 4 * 2048 + 100));
    // info reads the index only, so it finds bad.rdf sound and exits 0.
    ASSERT_EQ(run("info bad.rdf"), 0) << err_;
    const struct {
        const char* files;
        int code;
        std::vector<std::string> said;
    } cases[] = {
        {"good.rdf", 0, {"good.rdf: intact: 5000 u16 records in 5 chunks, every checksum matches"}},
        {"-T 2 bad.rdf",
         1,
         {"bad.rdf: records 2000..2999 lost: chunk 2 damaged",
          "bad.rdf: DAMAGED: 1 part damaged: 1000 records lost"}},
        {"good.rdf cut.rdf",
         1,
         {"good.rdf: intact", "cut.rdf: records 2000..2999 lost",
          "cut.rdf: records from 4000 on lost: the frame is cut short",
          "cut.rdf: DAMAGED: 2 parts damaged"}},
        {"in.bin good.rdf", 1, {"in.bin: not a reduct file", "good.rdf: intact"}},
    };
    // Lines are searched in out_ and err_ together, as each may go to either stream.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        EXPECT_EQ(run(std::string("verify ") + c.files), c.code);
        for (const std::string& line : c.said)
            EXPECT_NE((out_ + err_).find(line), std::string::npos) << out_ << err_;
    }
    ASSERT_EQ(run("verify '" + data("legacy_u16_m3.rdc") + "'"), 0) << out_ << err_;
    std::string rdc = read(data("legacy_u16_m3.rdc"));
    // The same one-bit flip at byte 30 as in the damaged .rdc cases.
    rdc[30] = static_cast<char>(rdc[30] ^ 0x01);
    write(path("bad.rdc"), rdc);
    EXPECT_EQ(run("verify bad.rdc"), 1);
    EXPECT_NE(out_.find("bad.rdc: DAMAGED"), std::string::npos) << out_;
    // verify with no file is a usage error.
    EXPECT_EQ(run("verify"), 2);
}

// analyze lists only what could code the type, and when an entry of its
// tables is smaller than what it recommends, it names it and says why not.
TEST_F(Cli, AnalyzeListsTheTypesMethodsAndExplainsASmallerEntry) {
    for (const reduct::SampleKindInfo& kind : reduct::SAMPLE_KINDS) {
        const std::string type(kind.name);
        SCOPED_TRACE(type);
        write(path("in.bin"), str(reduct::samples::generate(type, 0.01).bytes));
        ASSERT_EQ(run("analyze --min-time 0.001 --type " + type + " in.bin"), 0) << err_;
        for (const reduct::MethodInfo& m : reduct::METHODS) {
            std::string name(m.name);
            name += ' ';
            // Spaces on both sides match a whole name, so a name is not found inside a longer one.
            const bool listed = out_.find(' ' + name) != std::string::npos;
            // A method that is its own coder, other than CM_REGULAR_TIME, must be listed exactly
            // for the kinds methodTakes allows; any other must only stay unlisted where the kind
            // is not taken.
            if (m.coder == m.number && m.number != CM_REGULAR_TIME) {
                EXPECT_EQ(listed, reduct::methodTakes(m, kind.kind)) << m.name << "\n" << out_;
            } else if (!reduct::methodTakes(m, kind.kind)) {
                EXPECT_FALSE(listed) << m.name << "\n" << out_;
            }
        }
    }
    // A block of noise repeated: zlib over the whole series finds the
    // repeats, chunks of 1000 records coded one by one see few of them.
    std::string block, series;
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    // 300 u16 values are 600 bytes; 40 copies make 12000 records, so a 1000-record chunk spans
    // about 3.3 copies, while the whole series holds 40.
    for (int i = 0; i < 300; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        block += le(static_cast<std::uint16_t>(x >> 48));
    }
    for (int i = 0; i < 40; ++i) series += block;
    write(path("repeats.bin"), series);
    ASSERT_EQ(run("analyze --min-time 0.001 --chunk 1000 --type u16 repeats.bin"), 0) << err_;
    EXPECT_NE(out_.find("recommended: -m auto"), std::string::npos) << out_;
    EXPECT_NE(out_.find("on the whole series (ratio"), std::string::npos) << out_;
    EXPECT_NE(out_.find("is not recommended: "), std::string::npos) << out_;
    EXPECT_NE(out_.find("; larger chunks (--chunk) come closer"), std::string::npos) << out_;
}
