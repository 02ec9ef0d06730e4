/*
 * Exercises writing an output through a temporary file against a real directory, since links, mode
 * bits and renames can't be judged without one. A test opens an OutputFile, writes to its
 * descriptor and commits it. It then reads the directory back to see what stands under the final
 * name and whether anything extra was left beside it. Other tests cover clearing up after a killed
 * run and opening source files that may be links or FIFOs.
 */
#include "run/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run/convert.h"

namespace ksmend {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own, so entries() can be compared with exact numbers.
class Folder : public testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "ksmend-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so t must be a writable string, and dir_ takes it only
    // afterwards.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override { fs::remove_all(dir_); }
  [[nodiscard]] std::string path(const char* name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const std::string& p, const std::string& text) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the test goes on.
    std::ofstream(p, std::ios::binary) << text;
  }
  // Names beginning with a dot count too, so a temporary file left behind shows up here.
  [[nodiscard]] std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(Folder, AnOutputAppearsOnlyWhenCommitted) {
  write(path("out"), "old\n");
  {
    OutputFile out;
    ASSERT_EQ(out.open(path("out"), 0644), 0);
    EXPECT_TRUE(out.is_temporary());
    // The leading :: is needed: inside the fixture, plain write means the static helper above,
    // which hides the system call.
    ASSERT_EQ(::write(out.fd(), "new\n", 4), 4);
    EXPECT_EQ(read(path("out")), "old\n");
    EXPECT_EQ(entries(), 2U);
  }  // dropped uncommitted: the old file stays, the temporary one goes
  EXPECT_EQ(read(path("out")), "old\n");
  EXPECT_EQ(entries(), 1U);

  OutputFile out;
  ASSERT_EQ(out.open(path("out"), 0644), 0);
  ASSERT_EQ(::write(out.fd(), "new\n", 4), 4);
  ASSERT_EQ(out.commit(), 0);
  EXPECT_EQ(read(path("out")), "new\n");
  EXPECT_EQ(entries(), 1U);
}

TEST_F(Folder, AnExistingFileKeepsItsBitsAndALinkItsTarget) {
  write(path("target"), "old\n");
  ASSERT_EQ(chmod(path("target").c_str(), 0640), 0);
  // The link's text is relative and is resolved from the link's own directory, not from the
  // working directory.
  ASSERT_EQ(symlink("target", path("link").c_str()), 0);
  OutputFile out;
  ASSERT_EQ(out.open(path("link"), 0666), 0);
  ASSERT_EQ(::write(out.fd(), "new\n", 4), 4);
  ASSERT_EQ(out.commit(), 0);
  struct stat st {};
  ASSERT_EQ(lstat(path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read(path("target")), "new\n");
  ASSERT_EQ(stat(path("target").c_str(), &st), 0);
  // The 0640 of the existing file wins over the 0666 passed to open.
  EXPECT_EQ(st.st_mode & 07777, 0640U);
}

TEST_F(Folder, ACopyReplacesALinkItNeverFollows) {
  write(path("elsewhere"), "keep\n");
  ASSERT_EQ(symlink("elsewhere", path("copy").c_str()), 0);
  OutputFile out;
  int error = 0;
  const SharedFolder folder = open_folder(dir_.string(), error);
  ASSERT_TRUE(folder);
  ASSERT_EQ(out.open_in(folder, "copy", 0600), 0);
  ASSERT_EQ(::write(out.fd(), "copy\n", 5), 5);
  KeptMetadata m;
  // Differs from the 0600 given to open_in, so the check below shows that the mode comes from the
  // metadata given to commit.
  m.mode = 0604;
  m.times = true;
  m.modified.tv_sec = 894535230;  // 1998
  m.access.tv_sec = 894535230;
  ASSERT_EQ(out.commit(m), 0);
  EXPECT_EQ(read(path("elsewhere")), "keep\n");
  struct stat st {};
  ASSERT_EQ(lstat(path("copy").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0604U);
  EXPECT_EQ(st.st_mtim.tv_sec, 894535230);
}

// Regressions, issue 39: a link to nothing is not written through; a
// replaced file does not keep set-user-ID or set-group-ID.
TEST_F(Folder, ALinkToNothingIsRefusedAndNoBitsAreKeptThatGiveRights) {
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
  OutputFile out;
  EXPECT_EQ(out.open(path("dangling"), 0666), output_refused);
  EXPECT_FALSE(out.refusal().empty());
  EXPECT_FALSE(fs::exists(path("nowhere")));

  write(path("setid"), "old\n");
  ASSERT_EQ(chmod(path("setid").c_str(), 06755), 0);
  // The same object is opened again after a refusal. Nothing is written before the commit, as only
  // the mode matters: 06755 less 06000 leaves 0755.
  ASSERT_EQ(out.open(path("setid"), 0666), 0);
  ASSERT_EQ(out.commit(), 0);
  struct stat st {};
  ASSERT_EQ(stat(path("setid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755U);
}

// Regression, issue 39: a second run on the same output took the first
// run's temporary file for a leftover and removed it.
TEST_F(Folder, ATemporaryFileBeingWrittenIsNoLeftover) {
  OutputFile first;
  ASSERT_EQ(first.open(path("inbox"), 0644), 0);
  ASSERT_EQ(::write(first.fd(), "one\n", 4), 4);
  OutputFile second;
  ASSERT_EQ(second.open(path("inbox"), 0644), 0);  // cleans leftovers first
  ASSERT_EQ(::write(second.fd(), "two\n", 4), 4);
  // Both entries are temporary files, as inbox itself does not exist until the first commit. The
  // later commit then replaces the earlier one's text.
  EXPECT_EQ(entries(), 2U);
  EXPECT_EQ(first.commit(), 0);
  EXPECT_EQ(second.commit(), 0);
  EXPECT_EQ(read(path("inbox")), "two\n");
  EXPECT_EQ(entries(), 1U);
}

TEST_F(Folder, LeftoversOfAKilledRunAreKnownByName) {
  write(path(".inbox.ksmend-aB3xZ9"), "cut");
  write(path(".other.ksmend-aB3xZ9"), "cut");
  write(path(".inbox.ksmend-short"), "not ours");
  write(path("inbox"), "mail");
  EXPECT_EQ(remove_leftover_outputs(dir_.string(), "inbox"), 1U);
  // Left are .other.ksmend-aB3xZ9, which belongs to another output, .inbox.ksmend-short, whose
  // ending has five characters instead of six, and inbox.
  EXPECT_EQ(entries(), 3U);
  // Without an output name, leftovers of any output in the directory are removed, here the one of
  // .other.
  EXPECT_EQ(remove_leftover_outputs(dir_.string()), 1U);
  EXPECT_EQ(entries(), 2U);
  EXPECT_TRUE(is_temporary_output_name(".x.ksmend-000000"));
  EXPECT_FALSE(is_temporary_output_name("x.ksmend-000000"));
  EXPECT_FALSE(is_temporary_output_name(".x.ksmend-00000!"));
}

TEST_F(Folder, ALongNameGetsATemporaryNameThatFits) {
  // 255 bytes is the longest file name Linux allows, so adding even one character to it for the
  // temporary file would make open fail.
  const std::string name(255, 'n');
  OutputFile out;
  ASSERT_EQ(out.open(path(name.c_str()), 0644), 0);
  ASSERT_EQ(out.commit(), 0);
  EXPECT_TRUE(fs::exists(path(name.c_str())));
}

// A FIFO put where a file was listed is never waited on.
TEST_F(Folder, ASourceThatIsAFifoOrALinkIsNotRead) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const SourceFile fifo = open_source_file(path("fifo").c_str());
  EXPECT_FALSE(fifo.regular);
  // A FIFO is reported through regular alone; error stays 0 because opening it did not fail.
  EXPECT_EQ(fifo.error, 0);
  write(path("file"), "x\n");
  ASSERT_EQ(symlink("file", path("link").c_str()), 0);
  EXPECT_EQ(open_source_file(path("link").c_str()).error, ELOOP);
  // The descriptor is closed by the caller, at the end of this test.
  const SourceFile file = open_source_file(path("file").c_str());
  ASSERT_TRUE(file.regular);
  char c = 0;
  EXPECT_EQ(::read(file.fd, &c, 1), 1);
  ::close(file.fd);
}

}  // namespace
}  // namespace ksmend
