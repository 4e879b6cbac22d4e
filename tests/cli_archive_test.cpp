// The `reduct` tool's archive commands end to end: CSV exports in, records
// and statistics out, and the messages for bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "csv_table.h"

namespace {

namespace fs = std::filesystem;

// Each test gets an empty folder of its own, in which the tool runs and its output files land.
class CliArchive : public ::testing::Test {
protected:
    // The process id and test name keep concurrent test processes apart. Removing the folder first
    // clears leftovers from a crashed earlier run.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("reduct-cli-archive-" + std::to_string(getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs `reduct ARGS` in the test folder; keeps standard output and error.
    int run(const std::string& args) {
        // The cd makes the tool's relative paths (plant.rdx, -o files) resolve inside the test
        // folder. REDUCT_CLI is pasted in as a string literal. Output goes to two files there, so
        // each run replaces the last run's err_ and out_.
        const std::string cmd = "cd '" + dir_.string() + "' && '" REDUCT_CLI "' " + args +
                                " > stdout.txt 2> stderr.txt";
        const int status = std::system(cmd.c_str());
        err_ = read(path("stderr.txt"));
        out_ = read(path("stdout.txt"));
        // The exit code only when the tool exited normally. A signal yields -1, which no test
        // expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A file that cannot be opened reads as an empty string.
    static std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static void write(const std::string& p, const std::string& data) {
        std::ofstream(p, std::ios::binary) << data;
    }
    static std::string sample(const std::string& name) {
        return std::string(REDUCT_SAMPLES_DIR) + "/" + name;
    }

    fs::path dir_;
    std::string err_, out_;
};

// (time in ms, tag) -> value, from a wide CSV as the tool writes or takes it.
using Cells = std::map<std::pair<std::int64_t, std::string>, double>;

// Keys every non-empty cell by its row's parsed time and its column's header name. Comparing two
// Cells then ignores row order, column order and number formatting, so "2.80" equals "2.8". ON and
// OFF become 1 and 0.
Cells cells(const std::string& csv) {
    Cells out;
    std::istringstream in(csv);
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, ',')) fields.push_back(f);
        // getline drops an empty last field after a trailing comma, so it is added back to keep
        // fields aligned with the header.
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        if (header.empty()) {
            header = fields;
            continue;
        }
        // An unparseable time fails the test and files the row's cells under time 0.
        const auto t = reduct::tool::parseTimeMillis(fields.at(0));
        EXPECT_TRUE(t) << line;
        for (std::size_t c = 1; c < fields.size(); ++c) {
            if (fields[c].empty()) continue;
            // std::stod throws on text that is not a number, which ends the test with an
            // exception.
            const double v = fields[c] == "ON" ? 1 : fields[c] == "OFF" ? 0 : std::stod(fields[c]);
            out[{t.value_or(0), header.at(c)}] = v;
        }
    }
    return out;
}

TEST_F(CliArchive, ImportedRecordsReadBackAsTheExportHeldThem) {
    const std::string csv = read(sample("plant-wide.csv"));
    ASSERT_FALSE(csv.empty());
    ASSERT_EQ(run("import '" + sample("plant-wide.csv") + "' -o plant.rdx -T 2"), 0) << err_;
    // The sample's five value columns become five tags.
    EXPECT_NE(out_.find("5 tag(s)"), std::string::npos) << out_;
    const std::string all = "temperature_c pressure_bar flow_m3h energy_kwh pump";
    ASSERT_EQ(run("read plant.rdx " + all), 0) << err_;
    // Same records as the sample's CSV, whatever its layout.
    EXPECT_EQ(cells(out_), cells(csv));
    // Columns come in the order the tags were named on the command line.
    EXPECT_EQ(out_.substr(0, out_.find('\n')),
              "time," + std::string("temperature_c,pressure_bar,") + "flow_m3h,energy_kwh,pump");
    // A file the tool wrote imports to the same records (a fixed point).
    write(path("again.csv"), out_);
    // Imports the tool's own CSV output back.
    ASSERT_EQ(run("import again.csv -o again.rdx"), 0) << err_;
    const std::string first = read(path("stdout.txt"));
    ASSERT_EQ(run("read again.rdx " + all + " -o again-read.csv"), 0) << err_;
    ASSERT_EQ(run("read plant.rdx " + all + " -o plant-read.csv"), 0) << err_;
    // Both archives give byte-identical CSV.
    EXPECT_EQ(read(path("again-read.csv")), read(path("plant-read.csv")));
    (void)first;

    // The tags as the catalogue has them.
    ASSERT_EQ(run("tags plant.rdx"), 0) << err_;
    // The listing pads names into a column, so these rows depend on its exact spacing.
    for (const char* row : {"temperature_c  f64", "energy_kwh     i32", "pump           flag"})
        EXPECT_NE(out_.find(row), std::string::npos) << row << "\n" << out_;
    ASSERT_EQ(run("tags plant.rdx --json"), 0) << err_;
    EXPECT_NE(out_.find("\"name\": \"flow_m3h\", \"kind\": \"f64\""), std::string::npos) << out_;
}

TEST_F(CliArchive, ReadsTakeTheRangeAndTheFormatAskedFor) {
    ASSERT_EQ(run("import '" + sample("plant-wide.csv") + "' -o plant.rdx"), 0) << err_;
    // The --to time is excluded: 08:10:00 to 08:10:30 yields the 00, 10 and 20 s records. The pump
    // cells stay empty because it has no record at those times.
    ASSERT_EQ(run("read plant.rdx energy_kwh pump --from 2026-12-11T08:10:00Z --to "
                  "2026-12-11T08:10:30Z"),
              0)
        << err_;
    EXPECT_EQ(out_,
              "time,energy_kwh,pump\n"
              "2026-12-11T08:10:00.000Z,1000188,\n"
              "2026-12-11T08:10:10.000Z,1000191,\n"
              "2026-12-11T08:10:20.000Z,1000194,\n");
    // The range 08:14:00 to 08:15:01 holds only the pump's record at 08:15:00.
    ASSERT_EQ(run("read plant.rdx pump --from 2026-12-11T08:14:00Z --to 2026-12-11T08:15:01Z "
                  "--format json"),
              0)
        << err_;
    EXPECT_EQ(out_, "[\n  {\"time\": \"2026-12-11T08:15:00.000Z\", \"pump\": 0}\n]\n");
    // Raw output for the range 08:00:00 to 08:00:20 holds two records, at 00 and 10 s. Each is an
    // 8-byte time then a 4-byte i32, so 24 bytes with the second record's time at offset 12 and
    // its value at 20.
    ASSERT_EQ(run("read plant.rdx energy_kwh --from 2026-12-11T08:00:00Z --to "
                  "2026-12-11T08:00:20Z --format raw -o e.raw"),
              0)
        << err_;
    const std::string raw = read(path("e.raw"));
    ASSERT_EQ(raw.size(), 24u);
    std::int64_t t;
    std::int32_t v;
    std::memcpy(&t, raw.data() + 12, 8);
    std::memcpy(&v, raw.data() + 20, 4);
    EXPECT_EQ(t, 1796976010000);
    EXPECT_EQ(v, 1000003);
}

TEST_F(CliArchive, StatisticsPerBucketMatchTheRecords) {
    ASSERT_EQ(run("import '" + sample("plant-wide.csv") + "' -o plant.rdx"), 0) << err_;
    ASSERT_EQ(run("stats plant.rdx energy_kwh --every 15min"), 0) << err_;
    // Records every 10 s for an hour: 90 a bucket, the counter's steps known.
    EXPECT_NE(out_.find("energy_kwh  2026-12-11T08:00:00.000Z          90"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("energy_kwh  2026-12-11T08:45:00.000Z          90"), std::string::npos)
        << out_;
    ASSERT_EQ(run("stats plant.rdx pressure_bar --every 1h --json"), 0) << err_;
    // An hour at one record per 10 s is 360. 360 - 12 = 348.
    EXPECT_NE(out_.find("\"count\": 348"), std::string::npos) << out_;  // 12 in the gap
    // --to cuts the hour-wide bucket off at 08:30, so it holds only the two changes.
    ASSERT_EQ(run("stats plant.rdx pump --every 1h --from 2026-12-11T08:00:00Z --to "
                  "2026-12-11T08:30:00Z"),
              0)
        << err_;
    // The pump is recorded on its changes: on at 08:00, off at 08:15.
    EXPECT_NE(
        out_.find("pump  2026-12-11T08:00:00.000Z           2               0               1"),
        std::string::npos)
        << out_;
}

TEST_F(CliArchive, AppendAddsLaterRecordsAndNewTags) {
    ASSERT_EQ(run("import '" + sample("plant-wide.csv") + "' -o plant.rdx"), 0) << err_;
    // Semicolons, decimal commas and a +01:00 offset. They read back below as UTC times with
    // decimal points, so 10:00+01:00 becomes 09:00Z and 2,75 becomes 2.75.
    write(path("more.csv"),
          "time;energy_kwh;tank_level_m\n"
          "2026-12-11 10:00:00+01:00;1001500;2,75\n"
          "2026-12-11 10:00:10+01:00;1001503;2,80\n");
    ASSERT_EQ(run("append plant.rdx more.csv"), 0) << err_;
    // Two rows, each with both tags, make 4 records.
    EXPECT_NE(out_.find("added 4 records of 2 tag(s)"), std::string::npos) << out_;
    EXPECT_NE(out_.find("tank_level_m"), std::string::npos) << out_;
    EXPECT_NE(out_.find("(new tag)"), std::string::npos) << out_;
    // No --to, so the read runs to the end of the archive. The earlier import's last energy_kwh
    // record at 08:59:50 comes first, with no tank_level_m cell.
    ASSERT_EQ(run("read plant.rdx energy_kwh tank_level_m --from 2026-12-11T08:59:50Z"), 0) << err_;
    EXPECT_EQ(out_,
              "time,energy_kwh,tank_level_m\n"
              "2026-12-11T08:59:50.000Z,1001128,\n"
              "2026-12-11T09:00:00.000Z,1001500,2.75\n"
              "2026-12-11T09:00:10.000Z,1001503,2.8\n");
    // Records that are not after the archive's last ones are refused, and
    // the archive keeps what it held.
    ASSERT_EQ(run("append plant.rdx more.csv"), 1);
    // Appending the same file again fails because its first row is not after the records the first
    // append added.
    EXPECT_NE(err_.find("more.csv:2: tag 'energy_kwh' at 2026-12-11T09:00:00.000Z goes back "
                        "before its last record in the archive (2026-12-11T09:00:10.000Z)"),
              std::string::npos)
        << err_;
    // The refused append left the archive intact.
    ASSERT_EQ(run("verify plant.rdx"), 0) << err_ << out_;
    ASSERT_EQ(run("read plant.rdx tank_level_m"), 0) << err_;
    // The header plus two rows: the refused append added no tank records.
    EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 3);
}

TEST_F(CliArchive, AnAppendCutOffAnywhereLeavesTheArchiveAsItWas) {
    ASSERT_EQ(run("import '" + sample("plant-wide.csv") + "' -o plant.rdx"), 0) << err_;
    const std::string before = read(path("plant.rdx"));
    ASSERT_EQ(run("read plant.rdx temperature_c energy_kwh pump"), 0) << err_;
    const std::string records = out_;
    write(path("more.csv"),
          "time,energy_kwh,valve\n2026-12-11T09:00:00Z,1001500,ON\n"
          "2026-12-11T09:00:10Z,1001503,OFF\n");
    ASSERT_EQ(run("append plant.rdx more.csv"), 0) << err_;
    const std::string after = read(path("plant.rdx"));
    ASSERT_GT(after.size(), before.size());
    // The append only wrote bytes after the old end of the file.
    ASSERT_EQ(after.substr(0, before.size()), before) << "an append only adds";
    // The file as a killed append or a full disk would leave it, cut at
    // every few bytes of what the append wrote.
    const std::size_t step = std::max<std::size_t>(1, (after.size() - before.size()) / 40);
    for (std::size_t cut = before.size() + 1; cut < after.size(); cut += step) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        write(path("cut.rdx"), after.substr(0, cut));
        // Any cut file still reads the old records exactly.
        ASSERT_EQ(run("read cut.rdx temperature_c energy_kwh pump"), 0) << err_;
        EXPECT_EQ(out_, records);
        // Verify reports the incomplete append with exit code 1.
        EXPECT_EQ(run("verify cut.rdx"), 1);
        EXPECT_NE(out_.find("an append that did not finish"), std::string::npos) << out_;
        // Appending onto a cut file succeeds after a warning on standard error. Afterwards the
        // file verifies clean and holds the new records.
        ASSERT_EQ(run("append cut.rdx more.csv"), 0) << err_;
        EXPECT_NE(err_.find("an earlier append was cut off"), std::string::npos) << err_;
        EXPECT_EQ(run("verify cut.rdx"), 0) << out_;
        ASSERT_EQ(run("read cut.rdx energy_kwh valve --from 2026-12-11T09:00:00Z"), 0) << err_;
        // The valve's ON and OFF input reads back as 1 and 0.
        EXPECT_EQ(out_,
                  "time,energy_kwh,valve\n2026-12-11T09:00:00.000Z,1001500,1\n"
                  "2026-12-11T09:00:10.000Z,1001503,0\n");
    }
}

TEST_F(CliArchive, BadInputGetsAClearMessageAndLeavesNothingBehind) {
    ASSERT_EQ(run("import '" + sample("plant-wide.csv") + "' -o plant.rdx"), 0) << err_;
    write(path("back.csv"), "time,a\n2026-12-11T00:00:01Z,1.5\n2026-12-11T00:00:00Z,2.5\n");
    write(path("twice.csv"), "time,a\n2026-12-11T00:00:01Z,1.5\n2026-12-11T00:00:01Z,2.5\n");
    write(path("mixed.csv"), "time,a\n2026-12-11T00:00:00Z,ON\n2026-12-11T00:00:01Z,7.5\n");
    write(path("text.txt"), "no archive here\n");
    std::string damaged = read(path("plant.rdx"));
    // Flips one bit 20 bytes before the end of a good archive. The table below expects the tool to
    // report this as a damaged catalogue or index.
    damaged[damaged.size() - 20] = static_cast<char>(damaged[damaged.size() - 20] ^ 0x10);
    write(path("damaged.rdx"), damaged);
    // Each case is the arguments, the exit code and a fragment of the message. In these cases, bad
    // data or files exit with 1 and misused options or arguments with 2.
    const struct {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"import back.csv -o new.rdx", 1,
         "back.csv:3: tag 'a' at 2026-12-11T00:00:00.000Z goes back before line 2"},
        {"import twice.csv -o new.rdx", 1,
         "twice.csv:3: tag 'a' at 2026-12-11T00:00:01.000Z repeats the time of line 2"},
        {"import mixed.csv -o new.rdx", 1, "mixed.csv:2: column 2 ('a') mixes flags and numbers"},
        {"import back.csv -o plant.rdx", 1, "plant.rdx: exists"},
        {"import back.csv --type a=text -o new.rdx", 2, "--type wants COLUMN=KIND"},
        {"read plant.rdx flow", 1, "no tag named 'flow' (the tags: temperature_c, pressure_bar"},
        {"read plant.rdx pump --from 2026-12-11T09:00:00Z --to 2026-12-11T08:00:00Z", 2,
         "is after --to"},
        {"read plant.rdx pump --from 9am", 2, "--from wants a time"},
        {"read plant.rdx pump --format xml", 2, "--format wants csv, json or raw"},
        {"read plant.rdx pump energy_kwh --format raw", 2, "--format raw reads one tag"},
        {"read plant.rdx", 2, "read takes an archive and one or more tags"},
        {"stats plant.rdx pump", 2, "stats needs --every"},
        {"stats plant.rdx pump --every 1y", 2, "--every wants a duration"},
        {"tags text.txt", 1, "text.txt: "},
        {"tags missing.rdx", 1, "missing.rdx"},
        {"tags damaged.rdx", 1, "damaged.rdx: its catalogue or index is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run(c.args), c.code) << err_;
        EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
        // No case leaves new.rdx behind, including imports refused partway through their input.
        EXPECT_FALSE(fs::exists(path("new.rdx")));
    }
}

TEST_F(CliArchive, DamageIsNamedAndSalvageReadsEveryIntactRecord) {
    // Enough records for several chunks of the one tag.
    std::string csv = "time,level\n";
    // 40000 rows, one second apart, whose values follow a scrambled pattern.
    for (int i = 0; i < 40000; ++i)
        csv += std::to_string(1796947200 + i) + "," + std::to_string((i * 7919) % 10007) + "\n";
    write(path("level.csv"), csv);
    // Chunks of 4000 records make 10 chunks for the one tag.
    ASSERT_EQ(run("import level.csv -o level.rdx --chunk 4000"), 0) << err_;
    ASSERT_EQ(run("verify level.rdx"), 0) << err_;
    EXPECT_NE(out_.find("intact: 1 tag(s), 40000 records in "), std::string::npos) << out_;
    // A byte in the middle of the data: inside some chunk.
    std::string bytes = read(path("level.rdx"));
    ASSERT_GT(bytes.size(), 1000u);
    // Flips bits in one byte a third of the way into the file, which the comment above expects to
    // fall inside a chunk.
    bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x55);
    write(path("level.rdx"), bytes);
    ASSERT_EQ(run("verify level.rdx"), 1);
    EXPECT_NE(out_.find("tag 'level': records from 2026-12-11T"), std::string::npos) << out_;
    // Without --salvage, a damaged read fails and writes no output file.
    ASSERT_EQ(run("read level.rdx level -o all.csv"), 1);
    EXPECT_FALSE(fs::exists(path("all.csv"))) << "no partial output without --salvage";
    // With --salvage, the exit code is still 1, but every record outside the damage is written.
    ASSERT_EQ(run("read level.rdx level --salvage -o all.csv"), 1);
    EXPECT_NE(err_.find("tag 'level': records from"), std::string::npos) << err_;
    const std::string salvaged = read(path("all.csv"));
    // Minus one for the header line.
    const auto rows = std::count(salvaged.begin(), salvaged.end(), '\n') - 1;
    // At most 8000 records, two chunks of 4000, may be lost, but at least one record must be.
    EXPECT_GE(rows, 40000 - 8000);
    EXPECT_LT(rows, 40000);
}

TEST_F(CliArchive, VerifyTakesFramesToo) {
    write(path("v.txt"), "1\n2\n3\n4\n");
    // Encodes four numbers as a u16 frame file, which verify must accept as well as archives.
    ASSERT_EQ(run("encode --type u16 v.txt -o v.rdf"), 0) << err_;
    EXPECT_EQ(run("verify v.rdf"), 0) << err_;
}

}  // namespace
