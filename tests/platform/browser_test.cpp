// Finding the desktop's browser: the Exec quoting and field-code rules, and
// the order in which mimeapps.list files and desktop entries are consulted.
#include "platform/desktop/browser.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "testsupport/scratch_env.h"

namespace {

using platform::desktop_entry::ExpandFieldCodes;
using platform::desktop_entry::SplitExec;
using platform::desktop_entry::Unescape;

// An expected nullopt means the line cannot be split at all, which differs from an empty list, the
// result for an empty line.
struct SplitCase {
  const char* exec;
  std::optional<QStringList> expected;
};

TEST(DesktopEntryExec, SplitsByTheQuotingRules) {
  // Quotes may begin inside a word: a"b c"d is the single argument "ab cd", and "" alone is an
  // argument of no characters. Within double quotes a backslash is dropped before a quote, dollar
  // sign, backtick or backslash, but kept before another character, as in \q.
  const SplitCase cases[] = {
      {"firefox --new-window %u", QStringList{"firefox", "--new-window", "%u"}},
      {"  a\t b  ", QStringList{"a", "b"}},
      {R"("/opt/my browser/run" %U)", QStringList{"/opt/my browser/run", "%U"}},
      {R"("say \"hi\" \$HOME \`x\` \\n")", QStringList{R"(say "hi" $HOME `x` \n)"}},
      {R"("keep \q")", QStringList{R"(keep \q)"}},
      {R"(prog "" x)", QStringList{"prog", "", "x"}},
      {R"(prog a"b c"d)", QStringList{"prog", "ab cd"}},
      {"prog 'single quoted; ok'", QStringList{"prog", "single quoted; ok"}},
      {R"(prog "unterminated)", std::nullopt},
      {"", QStringList{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitExec(QString::fromUtf8(c.exec)), c.expected) << c.exec;
  }
}

// Two passes each take away one level of backslashes. In the second argument, Unescape turns
// q\\"uote into q\"uote, and SplitExec then turns that into q"uote. Splitting first would take the
// quote after the two backslashes for the closing one.
TEST(DesktopEntryExec, StringEscapesComeBeforeQuoting) {
  EXPECT_EQ(Unescape(R"(a\sb\tc\\d)"), QStringLiteral("a b\tc\\d"));
  // Four backslashes in the file are one literal backslash in a quoted argument.
  EXPECT_EQ(SplitExec(Unescape(R"("x\\\\y" "q\\"uote")")), (QStringList{R"(x\y)", R"(q"uote)"}));
}

TEST(DesktopEntryExec, FileCodesBecomeThePageAsOneArgument) {
  // The name holds a space, a semicolon, $(x), an ampersand and single quotes, which a shell would
  // act on. It must come through unchanged and unsplit, because it is put in after the splitting.
  const QString page = QStringLiteral("/h/my help; $(x) & 'y'.html");
  // Each row gives the arguments and then the expected result. A code inside a word is replaced in
  // place, so --url=%u stays one argument. %i, %c and %k vanish, %% becomes a single percent sign,
  // and the page is appended only when no file code has placed it.
  struct Case {
    QStringList arguments, expected;
  } cases[] = {
      {{"--new-window", "%u"}, {"--new-window", page}},
      {{"%F"}, {page}},
      {{"%f", "%U"}, {page, page}},
      {{"--url=%u"}, {"--url=" + page}},
      {{"--icon", "%i", "%c", "%k"}, {"--icon", page}},  // none names the file: appended
      {{"100%%", "%u"}, {"100%", page}},
      {{}, {page}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandFieldCodes(c.arguments, page), c.expected)
        << c.arguments.join(' ').toStdString();
  }
}

// A desktop whose folders all lie in a scratch folder.
class BrowserLookup : public ::testing::Test {
 protected:
  // Points the configuration and data folders into the scratch folder and leaves BROWSER and
  // XDG_CURRENT_DESKTOP without a value, so that the desktop of whoever runs the tests cannot
  // change the results. The folders need not exist yet; tests write what they need into them.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const auto at = [&](const char* sub) { return (dir_.path() + "/" + sub).toUtf8(); };
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", at("config")));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_DIRS", at("etc")));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", at("data")));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_DATA_DIRS",
                                                            at("share1") + ":" + at("share2")));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("BROWSER", std::nullopt));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_CURRENT_DESKTOP", std::nullopt));
  }
  void write(const QString& relative, const QByteArray& text) {
    testsupport::writeFile(dir_.path() + "/" + relative, text);
  }
  // The guard is kept in env_, so the value outlasts this call and holds until the fixture is
  // destroyed.
  void setEnv(const char* name, const QByteArray& value) {
    env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
  }
  // The command is inserted as it stands, so callers write it with the escapes a desktop file
  // needs. Each line in `extra` has to bring its own newline.
  static QByteArray entry(const QByteArray& exec, const QByteArray& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=B\nExec=" + exec + "\n" + extra;
  }

  // Declared before env_ and therefore destroyed after it: the variables are given back before the
  // folder they point to is deleted.
  QTemporaryDir dir_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
};

// The path is relative to the scratch folder, whose subfolders config, etc, data, share1 and
// share2 are the ones named in SetUp.
struct File {
  const char* path;
  QByteArray text;
};

struct LookupCase {
  const char* name;
  std::vector<File> files;
  // Three outcomes are told apart: nullopt when nothing is associated, a command with an empty
  // program when the associated entry cannot be started, and otherwise the command to run.
  std::optional<platform::Command> expected;
};

const QString kPage = QStringLiteral("/help/index.html");

platform::Command cmd(const char* program, QStringList arguments) {
  return {QString::fromUtf8(program), std::move(arguments)};
}

TEST_F(BrowserLookup, FollowsTheDesktopsPreferences) {
  // Ends right after the equals sign, so a case appends its desktop IDs, separated by semicolons
  // and in order of preference.
  const QByteArray defaults = "[Default Applications]\ntext/html=";
  // Each row holds a name, the files to write and the expected command. Some rows need a second
  // entry to prove a choice: in the shadowing case both e.desktop files could start, and only the
  // program name, mine or theirs, shows which was taken. For desktop IDs, vendor-web.desktop is
  // found as vendor/web.desktop, the dash standing for the folder separator.
  const LookupCase cases[] = {
      {"default in the user's list",
       {{"config/mimeapps.list", defaults + "a.desktop\n"},
        {"share1/applications/a.desktop", entry("a %u")}},
       cmd("a", {kPage})},
      {"a listed entry that is not installed is passed over",
       {{"config/mimeapps.list", defaults + "gone.desktop;b.desktop;\n"},
        {"share2/applications/b.desktop", entry("b --new %f")}},
       cmd("b", {"--new", kPage})},
      {"hidden entries and missing TryExec programs do not count",
       {{"config/mimeapps.list", defaults + "h.desktop;t.desktop;c.desktop\n"},
        {"share1/applications/h.desktop", entry("h %u", "Hidden=true\n")},
        {"share1/applications/t.desktop", entry("t %u", "TryExec=/no/such/program\n")},
        {"share1/applications/c.desktop", entry("c %u")}},
       cmd("c", {kPage})},
      {"the user's list wins over the system's",
       {{"etc/mimeapps.list", defaults + "sys.desktop\n"},
        {"config/mimeapps.list", defaults + "user.desktop\n"},
        {"share1/applications/sys.desktop", entry("sys %u")},
        {"share1/applications/user.desktop", entry("user %u")}},
       cmd("user", {kPage})},
      {"lists in the applications folders count too",
       {{"share2/applications/mimeapps.list", defaults + "d.desktop\n"},
        {"data/applications/d.desktop", entry("d %U")}},
       cmd("d", {kPage})},
      {"the user's applications folder shadows the system's entry",
       {{"config/mimeapps.list", defaults + "e.desktop\n"},
        {"data/applications/e.desktop", entry("mine %u")},
        {"share1/applications/e.desktop", entry("theirs %u")}},
       cmd("mine", {kPage})},
      {"desktop IDs name files in subfolders",
       {{"config/mimeapps.list", defaults + "vendor-web.desktop\n"},
        {"share1/applications/vendor/web.desktop", entry("web %u")}},
       cmd("web", {kPage})},
      {"without a default, an added association",
       {{"config/mimeapps.list", "[Added Associations]\ntext/html=f.desktop;\n"},
        {"share1/applications/f.desktop", entry("f %u")}},
       cmd("f", {kPage})},
      {"without a default, an application that declares the type",
       {{"share1/applications/g.desktop", entry("g %u", "MimeType=image/png;text/html;\n")},
        {"share1/applications/other.desktop", entry("other %u", "MimeType=image/png;\n")}},
       cmd("g", {kPage})},
      {"a removed association is not used",
       {{"config/mimeapps.list", "[Removed Associations]\ntext/html=g.desktop;\n"},
        {"share1/applications/g.desktop", entry("g %u", "MimeType=text/html;\n")}},
       std::nullopt},
      {"quoted program paths keep their spaces",
       {{"config/mimeapps.list", defaults + "q.desktop\n"},
        {"share1/applications/q.desktop", entry(R"("/opt/web\sbrowser/run" --x %u)")}},
       cmd("/opt/web browser/run", {"--x", kPage})},
      {"an entry whose Exec cannot be read is an association that cannot start",
       {{"config/mimeapps.list", defaults + "bad.desktop\n"},
        {"share1/applications/bad.desktop", entry(R"("unterminated %u)")}},
       cmd("", {})},
      {"nothing associated", {{"share1/applications/x.desktop", entry("x %u")}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the previous case would otherwise still be found. remove() deletes the folder
    // itself, so it is made again under the same path, which the environment variables still name.
    ASSERT_TRUE(dir_.remove());
    ASSERT_TRUE(QDir().mkpath(dir_.path()));
    for (const File& f : c.files) write(QString::fromUtf8(f.path), f.text);
    const auto found = platform::FindBrowser(kPage);
    // Stops the test on a mismatch, so that below a found command implies an expected one and
    // c.expected can be dereferenced.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(found->program, c.expected->program);
      EXPECT_EQ(found->arguments, c.expected->arguments);
    }
  }
}

TEST_F(BrowserLookup, DesktopSpecificListComesFirst) {
  // The variable is a list separated by colons. Only the second name has a list here,
  // test-mimeapps.list in lower case, so Other has to be passed over and Test converted before the
  // lookup succeeds.
  setEnv("XDG_CURRENT_DESKTOP", "Other:Test");
  write("config/mimeapps.list", "[Default Applications]\ntext/html=plain.desktop\n");
  write("config/test-mimeapps.list", "[Default Applications]\ntext/html=special.desktop\n");
  write("share1/applications/plain.desktop", entry("plain %u"));
  write("share1/applications/special.desktop", entry("special %u"));
  const auto found = platform::FindBrowser(kPage);
  ASSERT_TRUE(found);
  // Both entries are installed and could start, so the program name shows which list was read
  // first.
  EXPECT_EQ(found->program, "special");
}

TEST_F(BrowserLookup, BrowserVariableComesBeforeTheMimeDefault) {
  write("config/mimeapps.list", "[Default Applications]\ntext/html=a.desktop\n");
  write("share1/applications/a.desktop", entry("a %u"));
  // The value is split at colons and its first entry used: mybrowser has no %s, so the page is
  // appended, while --tab=%s takes the page inside the argument. Quotes keep the space in the
  // program's path.
  struct Case {
    QByteArray value;
    std::optional<platform::Command> expected;
  } cases[] = {
      {"mybrowser:otherbrowser", cmd("mybrowser", {kPage})},
      {"\"/opt/my browser\" --tab=%s", cmd("/opt/my browser", {"--tab=" + kPage})},
      {":", cmd("a", {kPage})},  // no first entry: the desktop's default
  };
  for (const auto& c : cases) {
    // Lives for one turn of the loop, so each value is taken back before the next is set.
    testsupport::ScopedEnv browser("BROWSER", c.value);
    const auto found = platform::FindBrowser(kPage);
    ASSERT_TRUE(found) << c.value.toStdString();
    EXPECT_EQ(found->program, c.expected->program);
    EXPECT_EQ(found->arguments, c.expected->arguments);
  }
}

TEST(Shell, ReportsWhetherTheProgramStarted) {
  QTemporaryDir dir;
  // The folder name has spaces and a semicolon, so the program starts only if its path is used
  // whole and not read as a shell command line.
  const QString script = dir.path() + "/a dir; with spaces/rec";
  const QString record = dir.path() + "/record";
  testsupport::writeRecordingProgram(script, record);
  // The arguments would be expanded by a shell: $(two) would be run and * could become file names.
  // The record must show them exactly as passed.
  ASSERT_TRUE(platform::Shell(script, {"one arg; $(two)", "*"}));
  // The program runs as a process of its own, so its record may appear only after Shell has
  // returned and has to be waited for.
  EXPECT_EQ(testsupport::waitForRecord(record), (QStringList{"one arg; $(two)", "*"}));
  // A path with no file behind it and an empty program name must both be reported as not started.
  EXPECT_FALSE(platform::Shell(dir.path() + "/missing"));
  EXPECT_FALSE(platform::Shell(QString()));
}

}  // namespace
