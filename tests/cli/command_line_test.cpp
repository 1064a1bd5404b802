// Reading the command line, without starting the program: what each usage
// error says, and what a good command line asks for.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <variant>

using namespace cli;

namespace {

TEST(CommandLine, EveryUsageErrorIsOneLineNamingTheProblem) {
  struct Case {
    QStringList args;
    const char* says;
  };
  // Exactly one area is required, so naming none and naming two give the same message. The numbers
  // sit at the edges: quality 0 and 101 are refused while the next test accepts 1, and 86401 is
  // one past the limit. The words nan and inf can be read as floating-point numbers, and NaN
  // compares false with both bounds, so a plain range check could let it through.
  const Case cases[] = {
      {{"--full-screen", "--bogus", "a.png"}, "bogus"},
      {{"a.png"}, "name one of --full-screen, --all-screens, --screen, --rectangle or --window"},
      {{"--full-screen", "--window", "a.png"}, "name one of"},
      {{"--full-screen", "--all-screens", "a.png"}, "name one of"},
      {{"--screen"}, "--screen"},
      {{"--screen", "", "a.png"}, "--screen needs a monitor's name"},
      {{"--full-screen"}, "say where the picture goes: a FILE, - or --clipboard"},
      {{"--full-screen", "a.png", "b.png"}, "one file at most, not a.png b.png"},
      {{"--full-screen", "shot"}, "\"shot\" has no picture format's extension"},
      {{"--full-screen", "shot.gif"}, ".bmp, .jpg, .jpeg or .png"},
      {{"--full-screen", "--quality", "0", "a.jpg"}, "--quality needs a whole number"},
      {{"--full-screen", "--quality", "101", "a.jpg"}, "not \"101\""},
      {{"--full-screen", "--quality", "9.5", "a.jpg"}, "not \"9.5\""},
      {{"--full-screen", "--delay", "-1", "a.png"}, "--delay needs seconds from 0 to"},
      {{"--full-screen", "--delay", "nan", "a.png"}, "not \"nan\""},
      {{"--full-screen", "--delay", "inf", "a.png"}, "not \"inf\""},
      {{"--full-screen", "--delay", "86401", "a.png"}, "from 0 to 86400, not \"86401\""},
  };
  for (const Case& c : cases) {
    const std::string what = c.args.join(' ').toStdString();
    const Command command = ParseCommandLine(c.args);
    // get_if gives null when the command holds a capture request, so the ASSERT must come before
    // the answer is read.
    const auto* answer = std::get_if<Answer>(&command);
    ASSERT_NE(answer, nullptr) << what << ": read as a capture";
    EXPECT_EQ(answer->status, kUsageError) << what;
    EXPECT_TRUE(answer->text.startsWith(QLatin1String("pixorra: "))) << what;
    EXPECT_TRUE(answer->text.endsWith(QLatin1String(" (see pixorra --help)"))) << what;
    EXPECT_FALSE(answer->text.contains(QLatin1Char('\n'))) << what;
    // Only a part of the text is compared, so the rest of the wording can change without touching
    // the table.
    EXPECT_TRUE(answer->text.contains(QString::fromUtf8(c.says)))
        << what << ": " << answer->text.toStdString();
  }
}

TEST(CommandLine, AGoodCommandLineSaysWhatToCaptureAndWhereItGoes) {
  struct Case {
    QStringList args;
    Area area;
    const char* screen;
    const char* file;
    FileFormat format;
    bool clipboard;
    double delay;
    int quality;
  };
  // The rows also pin the defaults: no delay, quality 90, and PNG for standard output, where no
  // extension tells the format. An extension is matched without regard to case, while the file
  // name keeps its own: a.BMP stays a.BMP. A file and the clipboard may be asked for together.
  const Case cases[] = {
      {{"--full-screen", "a.png"}, Area::FullScreen, "", "a.png", FileFormat::Png, false, 0, 90},
      {{"--all-screens", "a.BMP"}, Area::AllScreens, "", "a.BMP", FileFormat::Bmp, false, 0, 90},
      {{"--screen", "HDMI-1", "-"}, Area::OneScreen, "HDMI-1", "-", FileFormat::Png, false, 0, 90},
      {{"--window", "--clipboard"}, Area::ActiveWindow, "", "", FileFormat::Png, true, 0, 90},
      {{"--rectangle", "--delay", "60", "--quality", "1", "a.jpeg"},
       Area::Rectangle,
       "",
       "a.jpeg",
       FileFormat::Jpeg,
       false,
       60,
       1},
      {{"--full-screen", "--delay", "0.5", "--clipboard", "a.jpg"},
       Area::FullScreen,
       "",
       "a.jpg",
       FileFormat::Jpeg,
       true,
       0.5,
       90},
  };
  for (const Case& c : cases) {
    const std::string what = c.args.join(' ').toStdString();
    const Command command = ParseCommandLine(c.args);
    const auto* request = std::get_if<CaptureRequest>(&command);
    // The text after << is evaluated only when the check fails. That matters because std::get
    // would throw if the command held a request and not an answer.
    ASSERT_NE(request, nullptr) << what << ": " << std::get<Answer>(command).text.toStdString();
    EXPECT_EQ(request->area, c.area) << what;
    EXPECT_EQ(request->screen, QString::fromUtf8(c.screen)) << what;
    EXPECT_EQ(request->file, QString::fromUtf8(c.file)) << what;
    // With the clipboard alone there is no file name to take a format from, so the row's format is
    // not compared. The name - is not empty, so PNG is checked there.
    if (!request->file.isEmpty()) {
      EXPECT_EQ(request->format, c.format) << what;
    }
    EXPECT_EQ(request->clipboard, c.clipboard) << what;
    // The doubles can be compared exactly because 0, 0.5 and 60 have exact binary values. A row
    // with 0.1 would depend on both sides rounding alike.
    EXPECT_EQ(request->delaySeconds, c.delay) << what;
    EXPECT_EQ(request->jpegQuality, c.quality) << what;
  }
}

TEST(CommandLine, HelpAndVersionAnswerWithSuccess) {
  const Command help = ParseCommandLine({QStringLiteral("--help")});
  ASSERT_TRUE(std::holds_alternative<Answer>(help));
  EXPECT_EQ(std::get<Answer>(help).status, kSucceeded);
  // The request for the list of screens travels as a flag beside the text, so whoever prints the
  // answer has to look at both.
  EXPECT_TRUE(std::get<Answer>(help).listScreens);
  EXPECT_TRUE(std::get<Answer>(help).text.contains(QLatin1String("--full-screen")));
  const Command version = ParseCommandLine({QStringLiteral("--version")});
  ASSERT_TRUE(std::holds_alternative<Answer>(version));
  // The version answer must equal VersionText() as a whole, so anything added around it, such as a
  // prefix or a line end, would fail.
  EXPECT_EQ(std::get<Answer>(version).text, VersionText());
}

}  // namespace
