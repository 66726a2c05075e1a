// Trelvar2kml.exe, the Windows window, driven from this process through its real controls:
// fields filled, keys pressed, buttons clicked, every box found by its caption and answered,
// files dropped and the session ended the way the shell does it. Run by run_window_tests.sh
// under Wine on a virtual display, at 96 dpi and again at 144 and 192 (TRELVAR_DPI names the
// resolution the run expects; only the layout tests run then).
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "form_layout.h"
#include "main_form_ids.h"
#include "test_support.h"
#include "text_wrap.h"
#include "window_driver.h"
#include "zip_entry.h"

namespace fs = std::filesystem;
using namespace trelvar::testing;
using namespace trelvar::win;
using trelvar::AtDpi;
using trelvar::ScaleByFontHeight;

namespace {

// One comment line and one point, latitude before longitude, with the CRLF line ends that a
// comparison byte for byte depends on.
constexpr char kLog[] = "# c\r\n55.755800 37.617300 2008-06-01 12:00:00\r\n";
// The coordinates expected for kLog: "55.755800 37.617300" becomes "37.617300,55.755800,0", so the
// longitude comes first, the digits stay as written and a 0 follows as the third number. The date
// does not appear.
constexpr char kTuples[] = " 37.617300,55.755800,0 ";

// The programs under test are looked for beside the test's own executable, so the folder the test
// is started from does not matter.
fs::path BinDir() {
    std::wstring path(32768, L'\0');
    // The call returns the length without the terminating null, and resize cuts the buffer to it.
    // Without the cut the path would carry thousands of null characters into parent_path().
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
}

fs::path ProgramPath() {
    return BinDir() / L"Trelvar2kml.exe";
}

// The spelling the program is expected to show in its boxes and fields. lexically_normal() works
// on the text alone, so this also serves for names of files that do not exist, such as none.log.
std::wstring Full(const fs::path& path) {
    return fs::absolute(path).lexically_normal().wstring();
}

// The program started in a scratch folder of its own.
class WindowTest : public ::testing::Test {
  protected:
    // Must stay declared before program_: members are built in this order and destroyed in
    // reverse, so the folder exists when the program starts in it and the program has been ended
    // before the folder's object goes.
    ScratchDir dir_;
    // GoogleTest builds a new fixture for each test, so a test starts with a fresh process and
    // fields that no other test has filled. Relative names typed into the fields are resolved
    // against dir_, the program's working folder.
    std::unique_ptr<Program> program_ = std::make_unique<Program>(ProgramPath(), dir_.path());

    Program& program() { return *program_; }
    HWND Main() { return program_->Main(); }
    HWND Control(int id) { return program_->Control(id); }

    // Sets the three fields together, so that in a loop over cases no text of the case before is
    // left in them.
    void Fill(const std::wstring& input, const std::wstring& output, const std::wstring& name) {
        SetText(Control(kInputFileNameEdtId), input);
        SetText(Control(kOutputFileNameEdtId), output);
        SetText(Control(kTrkNameEdtId), name);
    }

    // The boxes (windows other than the main window and the application's) open now.
    std::vector<HWND> OpenBoxes() { return program_->Boxes(); }

    void ExpectNoBox() {
        // Clicks are posted, so a box may still be on its way when this is called. Settling first
        // lets the program handle what is queued; counting at once could pass just because the box
        // was late.
        program_->Settle();
        EXPECT_TRUE(OpenBoxes().empty()) << "a box opened: " << OpenBoxes().size();
    }

    // Waits for the box with that caption and returns what it shows.
    BoxSeen ExpectBox(const std::wstring& caption, HWND* box_out = nullptr) {
        // A box that does not come within the wait is reported here but does not end the test. The
        // caller gets an empty BoxSeen, so its comparisons of the text fail too, and a null in
        // box_out that it can test before using the window.
        HWND box = program_->WaitForWindow(caption);
        EXPECT_NE(box, nullptr) << "no box captioned " << fs::path(caption).string();
        if (box_out != nullptr)
            *box_out = box;
        return box == nullptr ? BoxSeen{} : Inspect(box);
    }

    // Converts what the fields name, accepts the notice with Enter, and returns what it said.
    std::wstring ConvertAndAcceptTheNotice() {
        Click(Control(kConvertBtnId));
        const std::wstring notice = ExpectBox(L"Information").text;
        // ExpectBox handed back what the box shows and not its window, so the window is looked up
        // again. It is still open, as nothing has answered it yet.
        PressKeys(program_->WaitForWindow(L"Information"), {VK_RETURN});
        // Waiting for the box to go matters to callers that convert again at once: the next wait
        // for "Information" could otherwise find this old notice.
        EXPECT_TRUE(WaitFor([&] { return OpenBoxes().empty(); }));
        return notice;
    }

    // Answers the box with that caption by clicking its button and waits for it to go.
    void Answer(const std::wstring& caption, const std::wstring& button) {
        HWND box = program_->WaitForWindow(caption);
        // A failed ASSERT leaves this helper, not the test that called it; the test goes on with
        // its own checks.
        ASSERT_NE(box, nullptr);
        Click(ButtonOf(box, button));
        // A box that is merely hidden counts as gone too, since the program may hide a dialog
        // before it destroys it.
        EXPECT_TRUE(WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); }));
    }
};

// --- Start-up, ownership, the title -------------------------------------------------------

TEST_F(WindowTest, OwnerWindowCarriesTheTitleAndTheFormHasNoTaskbarButton) {
    ASSERT_NE(Main(), nullptr);
    // The program has two top-level windows: an application window that carries the title, and the
    // form, which it owns. Several tests reach the first through the second in this way.
    HWND owner = GetWindow(Main(), GW_OWNER);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(WindowText(owner), L"Trelvar2kml");
    // The application window must itself be unowned: the taskbar gives a button to a visible
    // unowned window, while an owned one gets none by default.
    EXPECT_EQ(GetWindow(owner, GW_OWNER), nullptr);
    RECT owner_rect{};
    GetWindowRect(owner, &owner_rect);
    // The application window is visible, which its taskbar button needs, yet has no area, so
    // nothing of it shows on the screen.
    EXPECT_EQ(owner_rect.right - owner_rect.left, 0);
    EXPECT_EQ(owner_rect.bottom - owner_rect.top, 0);
    EXPECT_EQ(WindowText(Main()), L"MainForm");
    // This style would force a taskbar button for the form although it is owned, and the program
    // would then have two.
    EXPECT_FALSE(GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_TRUE(IsWindowVisible(owner));
    EXPECT_EQ(program().Focus(), Control(kInputFileNameEdtId));
    RECT outer{};
    // The rectangle includes the frame and is in screen coordinates, so the two numbers below are
    // the place of the window's outer corner and not of its client area.
    GetWindowRect(Main(), &outer);
    EXPECT_EQ(outer.left, 344);
    EXPECT_EQ(outer.top, 273);
    const LONG style = GetWindowLongW(Main(), GWL_STYLE);
    // The form has a fixed size: no minimise or maximise box and no sizing frame. The system menu
    // has to stay, because the close box belongs to it.
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    EXPECT_TRUE(style & WS_SYSMENU);
}

// The fixture starts its program with the default show command, so this test starts its own with
// the state a launcher or shortcut would ask for.
TEST(WindowStartUp, ShowStateOfTheLauncher) {
    ScratchDir dir;
    {
        // The block ends the maximised program before the minimised one starts, so the two never
        // compete for the foreground.
        Program maximised(ProgramPath(), dir.path(), SW_SHOWMAXIMIZED);
        EXPECT_TRUE(WaitFor([&] { return IsZoomed(maximised.Main()) != FALSE; }));
    }
    Program minimised(ProgramPath(), dir.path(), SW_SHOWMINNOACTIVE);
    HWND owner = GetWindow(minimised.Main(), GW_OWNER);
    // Start-up messages still in the queue could show the form after the check below, so they are
    // handled first.
    minimised.Settle();
    EXPECT_FALSE(IsWindowVisible(minimised.Main())) << "only the taskbar button shows";
    // The minimised state belongs to the application window, while the form is hidden rather than
    // iconic. That is why the restore below is posted to the owner.
    EXPECT_TRUE(IsIconic(owner));
    PostMessageW(owner, WM_SYSCOMMAND, SC_RESTORE, 0);  // the taskbar button clicked
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(minimised.Main()) != FALSE; }));
    // Restoring brings the form back at its normal size; the state asked for by the launcher must
    // not turn into a maximised window.
    EXPECT_FALSE(IsZoomed(minimised.Main()));
}

// Runs the build whose layout names the unregistered class TNoSuchControl. Creating the form
// fails, and the program has to say so in a box and end with code 1 instead of going on without a
// window.
TEST(WindowStartUp, FailureShowsApplicationErrorAndEndsWithOne) {
    ScratchDir dir;
    Program broken(BinDir() / L"Trelvar2kml_broken_form.exe", dir.path());
    HWND box = broken.WaitForWindow(L"Application Error");
    ASSERT_NE(box, nullptr);
    // The message has to name the class that could not be created; the rest of its wording is left
    // open.
    EXPECT_NE(Inspect(box).text.find(L"TNoSuchControl"), std::wstring::npos)
        << fs::path(Inspect(box).text).string();
    // The process is expected to end once the box has been answered, so the click comes before the
    // wait for the exit code.
    Click(ButtonOf(box, L"OK"));
    EXPECT_EQ(broken.WaitForExit(), 1u);
}

// --- Ending --------------------------------------------------------------------------------

struct EndCase {
    const char* name;
    // Performs one way of closing and returns without waiting; the loop that runs the cases waits
    // for the process and checks its exit code.
    std::function<void(Program&)> end;
};

TEST(WindowEnd, EveryWayOfClosingEndsTheProcessWithZero) {
    const EndCase cases[] = {
        {"Esc in the input field", [](Program& p) { PressKeys(p.Main(), {VK_ESCAPE}); }},
        {"Exit button", [](Program& p) { Click(p.Control(kExitBtnId)); }},
        {"Alt+E",
         [](Program& p) {
             // VK_MENU is the Alt key. PressKeys releases in reverse order, so Alt is still down
             // when E goes down and comes up, which is what makes this a menu-style shortcut.
             PressKeys(p.Main(), {VK_MENU, 'E'});
         }},
        {"E on a focused button",
         [](Program& p) {
             // With TRUE as the last argument, the message takes a window handle and moves the
             // focus to it. SetFocus would not do, as it works on windows of the calling thread.
             // The focus must leave the input field, where a plain E would be typed as text
             // instead of choosing the Exit button.
             SendMessageW(p.Main(), WM_NEXTDLGCTL,
                          reinterpret_cast<WPARAM>(p.Control(kSelectInputFileBtnId)), TRUE);
             PressKeys(p.Main(), {'E'});
         }},
        {"close box", [](Program& p) { PostMessageW(p.Main(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Close on the taskbar button",
         [](Program& p) {
             // The taskbar button stands for the application window, so its Close command arrives
             // there and not at the form; closing must work from both.
             PostMessageW(GetWindow(p.Main(), GW_OWNER), WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
        {"session end",
         [](Program& p) {
             // Follows the system's two steps: the top-level windows are first asked whether the
             // session may end, and are told that it does end after both have agreed. The time
             // limit of 5000 ms keeps a program that hangs from hanging the test.
             DWORD_PTR answer = 0;
             HWND owner = GetWindow(p.Main(), GW_OWNER);
             for (HWND window : {owner, p.Main()}) {
                 // A failed ASSERT leaves this lambda, not the test. The program is then not told
                 // to end, and the check of its exit code in the loop fails as well.
                 ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL,
                                                 5000, &answer));
                 EXPECT_EQ(answer, TRUE) << "the program must let the session end";
             }
             // The results are not checked: the first message may already end the process, and the
             // send to the second window then fails, which is no error here.
             for (HWND window : {owner, p.Main()})
                 SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 5000, &answer);
         }},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends its program, so it needs a folder and a process of its own.
        ScratchDir dir;
        Program program(ProgramPath(), dir.path());
        ASSERT_NE(program.Main(), nullptr);
        c.end(program);
        // WaitForExit returns STILL_ACTIVE on a time-out, which is not zero, so a program that
        // ignored the request fails here too.
        EXPECT_EQ(program.WaitForExit(), 0u);
    }
}

// --- The keys ----------------------------------------------------------------------------

TEST_F(WindowTest, TabOrderWrapsAndSelectsAnEditBoxText) {
    // The controls in the order Tab reaches them, starting from the input field. The last entry is
    // that field again, which proves that the order wraps round.
    const int expected[] = {kSelectInputFileBtnId, kOutputFileNameEdtId, kSelectOutputFineNameBtnId,
                            kConvertBtnId,         kExitBtnId,           kTrkNameEdtId,
                            kInputFileNameEdtId};
    // Seven characters, so the selection checked below must run from 0 to 7. With an empty field,
    // selecting the whole text could not be told from selecting nothing.
    SetText(Control(kOutputFileNameEdtId), L"out.kml");
    ASSERT_EQ(program().Focus(), Control(kInputFileNameEdtId));
    for (int id : expected) {
        PressKeys(Main(), {VK_TAB});
        // The keys go through the system's input queue, so the focus moves some time after
        // PressKeys has returned and has to be polled.
        EXPECT_TRUE(WaitFor([&] { return program().Focus() == Control(id); }, 3s))
            << "expected control " << id;
        if (id == kOutputFileNameEdtId) {
            // With no pointers passed, EM_GETSEL gives the answer in its result: the start of the
            // selection in the low word and its end in the high word. That is enough for a text
            // this short.
            const LRESULT selection = SendMessageW(Control(id), EM_GETSEL, 0, 0);
            EXPECT_EQ(LOWORD(selection), 0);
            EXPECT_EQ(HIWORD(selection), 7) << "Tab selects the whole text";
        }
    }
    // The loop has ended on the input field, so going backwards from there has to wrap the other
    // way, to the track name.
    PressKeys(Main(), {VK_SHIFT, VK_TAB});
    EXPECT_TRUE(WaitFor([&] { return program().Focus() == Control(kTrkNameEdtId); }, 3s));
}

TEST_F(WindowTest, EnterAltCAndCConvertModifiedEnterDoesNot) {
    WriteAll(dir_ / "day1.log", kLog);
    struct KeyCase {
        const char* name;
        // The control that has the focus when the keys are pressed. It decides what a plain letter
        // does: on a button C is a shortcut, in an edit box it would be typed.
        int focus;
        std::initializer_list<WORD> keys;
        bool converts;
    };
    const KeyCase cases[] = {
        {"Enter in the track name", kTrkNameEdtId, {VK_RETURN}, true},
        {"Alt+C in the input field", kInputFileNameEdtId, {VK_MENU, 'C'}, true},
        {"C on the Exit button", kExitBtnId, {'C'}, true},
        {"Shift+Enter", kTrkNameEdtId, {VK_SHIFT, VK_RETURN}, false},
        {"Ctrl+Enter", kTrkNameEdtId, {VK_CONTROL, VK_RETURN}, false},
        {"Shift+Esc", kTrkNameEdtId, {VK_SHIFT, VK_ESCAPE}, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An output left by the case before would bring up the overwrite question, and would also
        // make the checks for the file's presence meaningless.
        fs::remove(dir_ / "day1.kml");
        Fill(L"day1.log", L"day1.kml", L"Day");
        SendMessageW(Main(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(c.focus)), TRUE);
        PressKeys(Main(), c.keys);
        if (c.converts) {
            EXPECT_EQ(ExpectBox(L"Information").text, L"Converting is OK");
            // The notice is closed with Enter, which must answer the box and not start another
            // conversion: the next line requires that no box remains.
            PressKeys(program().WaitForWindow(L"Information"), {VK_RETURN});
            EXPECT_TRUE(WaitFor([&] { return OpenBoxes().empty(); }));
            EXPECT_TRUE(fs::exists(dir_ / "day1.kml"));
        } else {
            // A combination with Shift or Ctrl must do nothing at all: no box, no output and, for
            // Shift+Esc, no end of the program, though plain Esc closes it.
            ExpectNoBox();
            EXPECT_FALSE(fs::exists(dir_ / "day1.kml"));
            EXPECT_TRUE(program().Running());
        }
    }
}

// --- The Convert steps -------------------------------------------------------------------

struct Reply {
    const wchar_t* caption;  // the box expected
    std::wstring text;
    // Answers the box through its buttons, its keys or its close box. It only sends the input; the
    // loop over the replies waits for the box to disappear.
    std::function<void(HWND box)> answer;
};

void PressButton(HWND box, const wchar_t* caption) {
    Click(ButtonOf(box, caption));
}

TEST_F(WindowTest, ConvertStepsThroughTheWindow) {
    const fs::path log = dir_ / "day1.log";
    const fs::path out = dir_ / "day1.kml";
    const fs::path folder = dir_ / "logs";
    fs::create_directory(folder);
    const std::string old_output = "old output";
    // The document for kLog under the track name "Day". Cases that convert compare the whole
    // output with it, not a part.
    const std::string document = ExpectedDocument("Day", kTuples);
    const auto yes = [](HWND box) { PressButton(box, L"&Yes"); };
    const auto no = [](HWND box) { PressButton(box, L"&No"); };
    const auto ok = [](HWND box) { PressButton(box, L"OK"); };
    const auto keys = [](std::initializer_list<WORD> k) {
        return [k](HWND box) { PressKeys(box, k); };
    };
    const auto close_box = [](HWND box) { PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0); };
    // The box shows the full path although the cases type the relative name day1.kml, and the
    // wording has to match to the letter.
    const std::wstring overwrite = L"File " + Full(out) + L" is exist. Overwrite?";

    struct Case {
        const char* name;
        std::wstring input, output;
        bool output_exists;
        bool output_read_only;
        // The boxes in the order they must appear. An empty list means that clicking Convert opens
        // none, as with an empty input or output field.
        std::vector<Reply> replies;
        std::string output_after;  // empty: no output file
    };
    // Two paths run through the existing-output cases: an answer that means No leaves "old output"
    // and ends there, one that means Yes goes on to a second box. With "Tab to No and Enter", Tab
    // moves from Yes, which has the focus at first, to No, and Enter presses it. In the last case
    // ".\day1.log" is another spelling of the input, so names have to be compared as full paths.
    const Case cases[] = {
        {"empty input does nothing", L"", L"day1.kml", false, false, {}, ""},
        {"missing log",
         L"none.log",
         L"day1.kml",
         false,
         false,
         {{L"Error", L"File " + Full(dir_ / "none.log") + L" not found", ok}},
         ""},
        {"a folder as the log",
         L"logs",
         L"day1.kml",
         false,
         false,
         {{L"Error", L"File " + Full(folder) + L" not found", ok}},
         ""},
        {"empty output does nothing", L"day1.log", L"", false, false, {}, ""},
        {"new output, relative names",
         L"day1.log",
         L"day1.kml",
         false,
         false,
         {{L"Information", L"Converting is OK", ok}},
         document},
        {"existing output, No",
         L"day1.log",
         L"day1.kml",
         true,
         false,
         {{L"Confirm", overwrite, no}},
         old_output},
        {"existing output, Esc",
         L"day1.log",
         L"day1.kml",
         true,
         false,
         {{L"Confirm", overwrite, keys({VK_ESCAPE})}},
         old_output},
        {"existing output, N",
         L"day1.log",
         L"day1.kml",
         true,
         false,
         {{L"Confirm", overwrite, keys({'N'})}},
         old_output},
        {"existing output, close box",
         L"day1.log",
         L"day1.kml",
         true,
         false,
         {{L"Confirm", overwrite, close_box}},
         old_output},
        {"existing output, Alt+F4",
         L"day1.log",
         L"day1.kml",
         true,
         false,
         {{L"Confirm", overwrite, keys({VK_MENU, VK_F4})}},
         old_output},
        {"existing output, Tab to No and Enter",
         L"day1.log",
         L"day1.kml",
         true,
         false,
         {{L"Confirm", overwrite, keys({VK_TAB, VK_RETURN})}},
         old_output},
        {"existing output, Yes",
         L"day1.log",
         L"day1.kml",
         true,
         false,
         {{L"Confirm", overwrite, yes}, {L"Information", L"Converting is OK", ok}},
         document},
        {"existing output, Enter answers Yes",
         L"day1.log",
         L"day1.kml",
         true,
         false,
         {{L"Confirm", overwrite, keys({VK_RETURN})},
          {L"Information", L"Converting is OK", keys({VK_ESCAPE})}},
         document},
        {"existing output, Y",
         L"day1.log",
         L"day1.kml",
         true,
         false,
         {{L"Confirm", overwrite, keys({'Y'})}, {L"Information", L"Converting is OK", ok}},
         document},
        {"read-only output cannot be replaced",
         L"day1.log",
         L"day1.kml",
         true,
         true,
         {{L"Confirm", overwrite, yes}, {L"Error", L"Can't ovewrite file " + Full(out), ok}},
         old_output},
        {"the log as its own output",
         L"day1.log",
         L".\\day1.log",
         false,
         false,
         {{L"Error", L"Output file " + Full(log) + L" is the input file", ok}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is written anew for each case, so damage done in one case cannot make the later
        // ones fail.
        WriteAll(log, kLog);
        // A read-only file left by an earlier case could be neither removed nor rewritten, so the
        // attribute is cleared first. When there is no such file the call just fails, and that is
        // ignored.
        SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(out);
        if (c.output_exists)
            WriteAll(out, old_output);
        // Set after the old content has been written, as the write would fail on a read-only file.
        if (c.output_read_only)
            SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_READONLY);
        Fill(c.input, c.output, L"Day");
        Click(Control(kConvertBtnId));
        for (const Reply& reply : c.replies) {
            HWND box = nullptr;
            const BoxSeen seen = ExpectBox(reply.caption, &box);
            // Without this box the later replies have nothing to answer, and waiting for each of
            // them would only add time-outs to a failure already reported.
            if (box == nullptr)
                break;
            EXPECT_EQ(seen.text, reply.text);
            // The form is disabled while a box is open, so the user cannot change the fields or
            // start a second conversion in the middle of one.
            EXPECT_FALSE(IsWindowEnabled(Main())) << "the window waits for the box";
            reply.answer(box);
            // The old box must be destroyed before the next reply is looked for, and before the
            // check that no box is left.
            EXPECT_TRUE(WaitFor([box] { return !IsWindow(box); }));
        }
        // Shows that nothing follows the last expected box, and also lets the program finish its
        // work before the files below are read.
        ExpectNoBox();
        EXPECT_TRUE(IsWindowEnabled(Main()));
        if (c.output_after.empty())
            EXPECT_FALSE(fs::exists(out));
        else
            EXPECT_EQ(ReadAll(out), c.output_after);
        // Matters most in the case where the log is named as its own output: a program that opened
        // the output for writing before comparing the names would have emptied it.
        EXPECT_EQ(ReadAll(log), kLog) << "the log is never changed";
        // Relative names stay relative: the full path shown in the boxes must not be written back
        // into the field.
        EXPECT_EQ(WindowText(Control(kInputFileNameEdtId)), c.input) << "fields stay as typed";
    }
    // The last case could leave the output read-only if the table is reordered; the attribute is
    // cleared so that the file can be deleted afterwards.
    SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowTest, FailedConversionShowsTheErrorBoxAndLeavesTheWindowAsItWas) {
    WriteAll(dir_ / "day1.log", kLog);
    // The folder "missing" does not exist, so the output cannot be created, while the log itself
    // is good. The failure therefore comes from the conversion and not from the checks of the
    // input.
    const std::wstring output = L"missing\\day1.kml";
    Fill(L"day1.log", output, L"Day");
    HWND before_focus = Control(kTrkNameEdtId);
    // Enter converts from the track name field, and starting there by key rather than by button
    // covers the way a user is likely to take after typing the name.
    SendMessageW(Main(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(before_focus), TRUE);
    PressKeys(Main(), {VK_RETURN});
    HWND box = nullptr;
    // A failure of the conversion is captioned with the program's title, unlike the refusals
    // before it, which are captioned "Error".
    const BoxSeen seen = ExpectBox(L"Trelvar2kml", &box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(seen.text, L"Invalid filename.");
    EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
    HWND owner = GetWindow(Main(), GW_OWNER);
    // The box belongs to the application window and not to the form, so disabling its owner alone
    // would leave the form usable. Both are checked.
    EXPECT_EQ(GetWindow(box, GW_OWNER), owner) << "owned by the application window";
    EXPECT_FALSE(IsWindowEnabled(Main()));
    EXPECT_FALSE(IsWindowEnabled(owner));
    Click(ButtonOf(box, L"OK"));
    EXPECT_TRUE(WaitFor([box] { return !IsWindow(box); }));
    // Both windows have to be enabled again, and the form has to be the active one; otherwise the
    // keyboard would be left without a window to go to.
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(Main()) && IsWindowEnabled(owner); }));
    EXPECT_TRUE(WaitFor([&] { return program().Active() == Main(); }));
    EXPECT_EQ(WindowText(Control(kInputFileNameEdtId)), L"day1.log");
    EXPECT_EQ(WindowText(Control(kOutputFileNameEdtId)), output);
    EXPECT_EQ(WindowText(Control(kTrkNameEdtId)), L"Day");
    EXPECT_TRUE(program().Running());
    // The failed conversion must not create the folder that was missing.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    // The user may try again at once.
    SetText(Control(kOutputFileNameEdtId), L"day1.kml");
    // A second conversion in the same process shows that the failure has left nothing behind that
    // blocks the next one.
    Click(Control(kConvertBtnId));
    Answer(L"Information", L"OK");
    EXPECT_EQ(ReadAll(dir_ / "day1.kml"), ExpectedDocument("Day", kTuples));
}

// The names in a folder, temporary files included.
std::vector<std::wstring> Names(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().wstring());
    // The order in which a directory is listed is not specified, so the names are sorted. The
    // lists they are compared with must be written in sorted order too.
    std::sort(names.begin(), names.end());
    return names;
}

// The output's name keeps what it had until a new document is complete: after a failure
// half-way, where the old output cannot be replaced (another conversion reads it; it is
// read-only), and where a file comes to a new output's name during the conversion (made as
// soon as the temporary file shows, while a log of a million lines converts).
TEST_F(WindowTest, TheOutputKeepsWhatItHadUntilTheNewDocumentIsComplete) {
    const fs::path out = dir_ / "out.kml";
    const std::wstring overwrite = L"File " + Full(out) + L" is exist. Overwrite?";
    const std::wstring cant = L"Can't ovewrite file " + Full(out);
    const std::wstring too_long =
        L"Line 100001 of the log is too long: its first two fields exceed 16 MiB.";
    WriteAll(dir_ / "long.log", LogFailingHalfWay());
    // A million points make the conversion last long enough for another thread to notice the
    // temporary file and create the output before the end.
    WriteAll(dir_ / "big.log", LogOfPoints(1000000));
    // What happens to the output's name besides the conversion: nothing, another process holding
    // it open for reading, the read-only attribute, or a file that appears there while the
    // conversion runs.
    enum class Around { kNothing, kReader, kReadOnly, kNewcomer };
    struct Case {
        const char* name;
        const wchar_t* log;
        const char* earlier;  // the output before, nullptr for none
        Around around;
        std::vector<std::pair<std::wstring, std::wstring>> boxes;  // caption, text
        const char* after;                                         // nullptr: no output
    };
    // Where an output exists beforehand, the Confirm box comes first and is answered Yes. The
    // newcomer case has no Confirm box, since the name is free when Convert is clicked; the
    // refusal comes afterwards, and the file keeps "newcomer".
    const Case cases[] = {
        {"failure with an earlier output",
         L"long.log",
         "earlier",
         Around::kNothing,
         {{L"Confirm", overwrite}, {L"Trelvar2kml", too_long}},
         "earlier"},
        {"failure with no earlier output",
         L"long.log",
         nullptr,
         Around::kNothing,
         {{L"Trelvar2kml", too_long}},
         nullptr},
        {"output read by another conversion",
         L"big.log",
         "earlier",
         Around::kReader,
         {{L"Confirm", overwrite}, {L"Error", cant}},
         "earlier"},
        {"read-only output",
         L"big.log",
         "earlier",
         Around::kReadOnly,
         {{L"Confirm", overwrite}, {L"Error", cant}},
         "earlier"},
        {"a file made during the conversion",
         L"big.log",
         nullptr,
         Around::kNewcomer,
         {{L"Error", cant}},
         "newcomer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The attribute has to go before the file does, because a read-only file is not removed.
        SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(out);
        if (c.earlier != nullptr)
            WriteAll(out, c.earlier);
        if (c.around == Around::kReadOnly)
            SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_READONLY);
        // INVALID_HANDLE_VALUE stands for "no reader", since it is also what CreateFileW returns
        // on failure; a null check would miss that failure.
        HANDLE reader = INVALID_HANDLE_VALUE;
        if (c.around == Around::kReader) {
            // Sharing for reading alone lets others read the file but not write, delete or replace
            // it as long as this handle is open.
            reader = CreateFileW(out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        }
        std::thread newcomer;
        if (c.around == Around::kNewcomer) {
            // Started before Convert is clicked, so the thread is already watching the folder when
            // the temporary file appears.
            newcomer = std::thread([&] {
                // The limit of 60 seconds makes sure the thread ends even if no temporary file
                // ever shows; otherwise the join below would wait for good.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                const auto has_temporary = [&] {
                    // The temporary file is recognised by its ending alone, so the test does not
                    // depend on the rest of its name. A name has to be longer than the four
                    // characters of ".tmp" to count.
                    for (const std::wstring& name : Names(dir_.path()))
                        if (name.size() > 4 && name.substr(name.size() - 4) == L".tmp")
                            return true;
                    return false;
                };
                // The loop does not sleep, so that the file is made as early in the conversion as
                // possible.
                while (!has_temporary() && std::chrono::steady_clock::now() < until) {
                }
                WriteAll(out, "newcomer");
            });
        }
        Fill(c.log, L"out.kml", L"Day");
        Click(Control(kConvertBtnId));
        for (const auto& [caption, text] : c.boxes) {
            HWND box = nullptr;
            const BoxSeen seen = ExpectBox(caption, &box);
            if (box == nullptr)
                break;
            EXPECT_EQ(seen.text, text);
            // The overwrite question is answered Yes, so that the attempt to replace the file is
            // really made; the other boxes have just OK.
            PressButton(box, caption == L"Confirm" ? L"&Yes" : L"OK");
            EXPECT_TRUE(WaitFor([box] { return !IsWindow(box); }));
        }
        // The thread must have finished writing before the output is read, and a std::thread that
        // is destroyed while joinable ends the whole process.
        if (newcomer.joinable())
            newcomer.join();
        ExpectNoBox();
        // Closed after the last box, so the reader holds the file through the whole conversion,
        // and before the folder is set up for the next case.
        if (reader != INVALID_HANDLE_VALUE)
            CloseHandle(reader);
        SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Besides the two logs and the expected output nothing may remain. A temporary file left
        // after a failure would show up here as an extra name.
        std::vector<std::wstring> expected = {L"big.log", L"long.log"};
        if (c.after != nullptr) {
            EXPECT_EQ(ReadAll(out), c.after);
            expected.push_back(L"out.kml");
        }
        EXPECT_EQ(Names(dir_.path()), expected);
    }
}

// A program that keeps the earlier output open for reading (a viewer) is asked about before
// anything is converted, with every sharing that would keep the move from replacing the file:
// the box says so and the log is never converted (no temporary file ever shows while a log of a
// million lines would convert). One that shares deletion too is let through; the move then
// replaces the file, or, where the system replaces no open file (Wine, NTFS), fails and the
// earlier output stays, with the same box.
TEST_F(WindowTest, AnOutputAnotherProgramHoldsOpenIsRefusedBeforeConverting) {
    const fs::path out = dir_ / "viewer.kml";
    const std::wstring overwrite = L"File " + Full(out) + L" is exist. Overwrite?";
    const std::wstring cant = L"Can't ovewrite file " + Full(out);
    WriteAll(dir_ / "big.log", LogOfPoints(1000000));
    struct Case {
        const char* name;
        DWORD sharing;  // the viewer's, who reads the file
        // True where the program has to refuse before it converts; false where it has to convert
        // and let the final move decide.
        bool refused_before;
    };
    // Deletion sharing is the deciding flag: reading and writing shared without it is still
    // refused, and adding it to the same two lets the conversion start.
    const Case cases[] = {
        {"shared for reading", FILE_SHARE_READ, true},
        {"shared for reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"shared for reading, writing and deletion",
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
        {"shared with nobody", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(out, "earlier");
        // CloseHandle as the deleter closes the file when the case ends, or earlier through
        // reset(), also where an ASSERT leaves the test half-way.
        std::unique_ptr<void, decltype(&CloseHandle)> viewer(
            CreateFileW(out.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            &CloseHandle);
        ASSERT_NE(viewer.get(), INVALID_HANDLE_VALUE);
        // In place before Convert is clicked, so that a temporary file which exists for a short
        // time is not missed.
        TemporaryFileWatch watch(dir_.path());
        Fill(L"big.log", L"viewer.kml", L"Day");
        Click(Control(kConvertBtnId));
        HWND confirm = nullptr;
        EXPECT_EQ(ExpectBox(L"Confirm", &confirm).text, overwrite);
        ASSERT_NE(confirm, nullptr);
        PressButton(confirm, L"&Yes");
        // The box after the conversion, or instead of it: the refusal or the notice.
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(confirm) && !OpenBoxes().empty(); }));
        HWND box = OpenBoxes().front();
        const BoxSeen seen = Inspect(box);
        PressButton(box, L"OK");
        EXPECT_TRUE(WaitFor([box] { return !IsWindow(box); }));
        ExpectNoBox();
        // Asked after the result has been answered, when a conversion, if there was one, is over.
        const bool converted = watch.Seen();
        viewer.reset();  // read below, by this test, even after a viewer that shares nothing
        if (c.refused_before) {
            EXPECT_EQ(seen.caption, L"Error");
            EXPECT_EQ(seen.text, cant);
            EXPECT_FALSE(converted) << "a temporary file showed: the log was converted";
            EXPECT_EQ(ReadAll(out), "earlier");
        } else {
            EXPECT_TRUE(converted) << "no temporary file showed: refused before converting";
            // Either outcome is accepted, as it depends on the file system, but the box and the
            // file must agree: the notice with a new document, or the error with the old content.
            if (seen.caption == L"Information") {
                EXPECT_EQ(seen.text, L"Converting is OK");
                // rfind with position 0 tests whether the text begins with "<?xml", without
                // searching the rest of a large document.
                EXPECT_EQ(ReadAll(out).rfind("<?xml", 0), 0u);
            } else {
                EXPECT_EQ(seen.caption, L"Error");
                EXPECT_EQ(seen.text, cant);
                EXPECT_EQ(ReadAll(out), "earlier");
            }
        }
        EXPECT_EQ(Names(dir_.path()), (std::vector<std::wstring>{L"big.log", L"viewer.kml"}));
    }
}

// --- Choosing the log --------------------------------------------------------------------

// Posts a WM_DROPFILES to the window as the shell does after a drop at point, with the
// DROPFILES block placed in the program's own memory.
void DropFiles(const Program& program, HWND target, POINT point,
               const std::vector<std::wstring>& files) {
    // The list has the form the shell uses: each name ends with a null, and one more null ends the
    // list. Two files give "a.txt", null, "b.log", null, null.
    std::wstring names;
    for (const std::wstring& file : files)
        names += file + L'\0';
    names += L'\0';
    std::vector<char> block(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    // An offset in bytes from the start of the block, not a pointer, so it remains right when the
    // block is copied to another address.
    header->pFiles = sizeof(DROPFILES);
    // The vector starts zeroed, so fNC stays FALSE and the point is read as client coordinates of
    // the window.
    header->pt = point;
    // Marks the names as UTF-16; without it they would be read as ANSI text and the first name
    // would end after one letter.
    header->fWide = TRUE;
    std::memcpy(block.data() + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    // An address of this process would mean nothing to the program, so the block is allocated in
    // the program's own memory. It cannot be freed here, because the posted message is handled
    // after this function has returned.
    void* remote = VirtualAllocEx(program.process(), nullptr, block.size(),
                                  MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(remote, nullptr);
    // The copy must be complete before the message is posted, since the program may read the block
    // at once.
    ASSERT_TRUE(WriteProcessMemory(program.process(), remote, block.data(), block.size(), nullptr));
    PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
}

TEST_F(WindowTest, DroppedLogIsTakenAsTheChosenOne) {
    const fs::path log = dir_ / "b.log";
    WriteAll(log, kLog);
    RECT edit = RectInParent(Control(kTrkNameEdtId));
    // A point over the track name field, five pixels inside it. The drop must fill the input field
    // all the same, and the track name must stay empty: the place of the drop does not matter.
    const POINT on_track_name{edit.left + 5, edit.top + 5};
    // Other kinds change nothing.
    DropFiles(program(), Main(), on_track_name, {Full(dir_ / "a.txt")});
    // There is no change to wait for here, so the program is allowed to handle the message before
    // the fields are found unchanged.
    program().Settle();
    EXPECT_EQ(WindowText(Control(kInputFileNameEdtId)), L"");
    EXPECT_EQ(WindowText(Control(kOutputFileNameEdtId)), L"");
    EXPECT_EQ(WindowText(Control(kTrkNameEdtId)), L"");
    // Of several, the first log.
    DropFiles(program(), Main(), on_track_name,
              {Full(dir_ / "a.txt"), Full(log), Full(dir_ / "c.log")});
    EXPECT_TRUE(WaitFor([&] { return WindowText(Control(kInputFileNameEdtId)) == Full(log); }));
    // The output field was empty, so it is filled with the log's full name with .kml as the
    // extension.
    EXPECT_EQ(WindowText(Control(kOutputFileNameEdtId)), Full(dir_ / "b.kml"));
    EXPECT_EQ(WindowText(Control(kTrkNameEdtId)), L"");
    // A second log changes the input only.
    DropFiles(program(), Main(), on_track_name, {Full(dir_ / "c.log")});
    EXPECT_TRUE(
        WaitFor([&] { return WindowText(Control(kInputFileNameEdtId)) == Full(dir_ / "c.log"); }));
    // The output field already has a name this time and keeps it, although it now differs from the
    // log's. A name the user may have chosen is not replaced.
    EXPECT_EQ(WindowText(Control(kOutputFileNameEdtId)), Full(dir_ / "b.kml"));
    // The shell looks at this style before it offers a drop. The messages posted above arrive
    // without it, so they would not show that it is missing.
    EXPECT_TRUE(GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

// The open dialog's file name box.
HWND FileNameBox(HWND dialog) {
    constexpr int kFileNameCombo = 0x47c, kFileNameEdit = 0x480;
    // The combo box is tried first; GetDlgItem returns null in a dialog that has none, and the
    // plain edit box is used instead.
    HWND combo = GetDlgItem(dialog, kFileNameCombo);
    return combo != nullptr ? combo : GetDlgItem(dialog, kFileNameEdit);
}

TEST_F(WindowTest, OpenDialogFillsTheFieldsAndRemembersTheFile) {
    const fs::path log = dir_ / "day1.log";
    WriteAll(log, kLog);
    Click(Control(kSelectInputFileBtnId));
    HWND dialog = program().WaitForWindow(L"Open");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_THICKFRAME) << "resizable";
    constexpr int kFileTypeCombo = 0x470;
    EXPECT_EQ(WindowText(GetDlgItem(dialog, kFileTypeCombo)), L"Trelvar 3.0 track files (*.log)");
    // The full path makes the choice independent of the folder the dialog happens to show.
    SetText(FileNameBox(dialog), Full(log));
    Click(GetDlgItem(dialog, IDOK));
    EXPECT_TRUE(WaitFor([&] { return WindowText(Control(kInputFileNameEdtId)) == Full(log); }));
    EXPECT_EQ(WindowText(Control(kOutputFileNameEdtId)), Full(dir_ / "day1.kml"));

    // A name that could not have been derived from the log, so the check after Cancel shows
    // whether the field was touched.
    SetText(Control(kOutputFileNameEdtId), L"kept.kml");
    Click(Control(kSelectInputFileBtnId));
    dialog = program().WaitForWindow(L"Open");
    ASSERT_NE(dialog, nullptr);
    // Searching for the name accepts the box whether or not it shows the folder as well.
    EXPECT_NE(WindowText(FileNameBox(dialog)).find(L"day1.log"), std::wstring::npos)
        << "opens with the last file";
    Click(GetDlgItem(dialog, IDCANCEL));
    EXPECT_TRUE(WaitFor([&] { return OpenBoxes().empty(); }));
    // Cancel has to leave both fields as they were: the input with the log chosen before, the
    // output with the name set since.
    EXPECT_EQ(WindowText(Control(kInputFileNameEdtId)), Full(log));
    EXPECT_EQ(WindowText(Control(kOutputFileNameEdtId)), L"kept.kml");
}

TEST_F(WindowTest, SaveDialogChoosesTheOutputName) {
    SetText(Control(kOutputFileNameEdtId), L"day1.kml");
    Click(Control(kSelectOutputFineNameBtnId));
    HWND dialog = program().WaitForWindow(L"Save As");
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(WindowText(FileNameBox(dialog)).find(L"day1.kml"), std::wstring::npos)
        << "opens with the output name";
    // Typed without an extension, so the .kml expected below has to be added by the dialog.
    SetText(FileNameBox(dialog), Full(dir_ / "other"));
    Click(GetDlgItem(dialog, IDOK));
    EXPECT_TRUE(WaitFor(
        [&] { return WindowText(Control(kOutputFileNameEdtId)) == Full(dir_ / "other.kml"); }));
    EXPECT_FALSE(fs::exists(dir_ / "other.kml")) << "choosing a name creates nothing";
}

// The dialog offers both formats and opens on the type of the name in the output field, which
// then gives a name typed without an extension its extension.
TEST_F(WindowTest, SaveDialogOpensOnTheOutputsType) {
    constexpr int kFileTypeCombo = 0x470;
    // The mixed-case names show that the extension is matched without regard to case. For
    // "day1.GPX" the dialog opens on *.gpx, and the typed name "kind" comes back as "kind.gpx",
    // with the extension of the type and not of the old name.
    for (const auto& [output, type, chosen] : {std::tuple{L"day1.kml", L"*.kml", L"kind.kml"},
                                               std::tuple{L"day1.GPX", L"*.gpx", L"kind.gpx"},
                                               std::tuple{L"day1.kmZ", L"*.kmz", L"kind.kmz"}}) {
        SCOPED_TRACE(fs::path(output).string());
        SetText(Control(kOutputFileNameEdtId), output);
        Click(Control(kSelectOutputFineNameBtnId));
        HWND dialog = program().WaitForWindow(L"Save As");
        ASSERT_NE(dialog, nullptr);
        HWND types = GetDlgItem(dialog, kFileTypeCombo);
        EXPECT_EQ(SendMessageW(types, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(WindowText(types), type);
        SetText(FileNameBox(dialog), Full(dir_ / "kind"));
        Click(GetDlgItem(dialog, IDOK));
        EXPECT_TRUE(WaitFor([&] {
            return WindowText(Control(kOutputFileNameEdtId)) == Full(dir_.path() / chosen);
        }));
    }
}

// An output named *.GPX gets a GPX document, and the notice lists below "Converting is OK" the
// log lines it left out.
TEST_F(WindowTest, GpxByTheOutputsNameWithTheLinesItLeftOut) {
    WriteAll(dir_ / "day1.log", "# c\r\n55.755800 37.617300 2008-06-01 12:00:00\r\nno point\r\n");
    Fill(L"day1.log", L"day1.GPX", L"Day");
    const std::wstring notice = ConvertAndAcceptTheNotice();
    // The notice must begin with the usual words; the report of left-out lines comes after them
    // and does not replace them.
    EXPECT_EQ(notice.rfind(L"Converting is OK", 0), 0u) << fs::path(notice).string();
    EXPECT_NE(notice.find(L"1 line gave no point (line 3)"), std::wstring::npos)
        << fs::path(notice).string();
    EXPECT_NE(ReadAll(dir_ / "day1.GPX")
                  .find("<trk>\r\n<name>Day</name>\r\n<trkseg>\r\n<trkpt lat=\"55.755800\" "
                        "lon=\"37.617300\"><time>2008-06-01T12:00:00Z</time></trkpt>\r\n</trkseg>"),
              std::string::npos);
}

// An output named *.KMZ gets the KML document packed as Google Earth opens it: a ZIP archive
// whose one entry, doc.kml, is the document the name *.kml gets.
TEST_F(WindowTest, KmzByTheOutputsName) {
    WriteAll(dir_ / "day1.log", "# c\r\n55.755800 37.617300 2008-06-01 12:00:00\r\n");
    // The same log is converted twice, so the packed document can be compared with the plain one.
    // On Windows the two names differ in more than case, so the second brings no overwrite
    // question.
    for (const wchar_t* output : {L"day1.kml", L"day1.KMZ"}) {
        Fill(L"day1.log", output, L"Day");
        EXPECT_EQ(ConvertAndAcceptTheNotice(), L"Converting is OK");
    }
    const trelvar::testing::ZipEntry entry =
        trelvar::testing::ReadOnlyEntry(ReadAll(dir_ / "day1.KMZ"));
    EXPECT_EQ(entry.name, "doc.kml");
    // Compared through EXPECT_TRUE, so that a mismatch does not print both documents in full.
    EXPECT_TRUE(entry.content == ReadAll(dir_ / "day1.kml"));
}

// Explorer's "Copy as path" puts a path in quotes, which no Windows name may hold: pasted into
// either field, the path names the file without them, while the fields keep what was pasted.
TEST_F(WindowTest, PathsPastedInQuotesNameTheFilesWithoutThem) {
    // The space in the log's name is the usual reason for a path to be quoted, and the name must
    // survive once the quotes are removed.
    WriteAll(dir_ / "day 1.log", kLog);
    WriteAll(dir_ / "day1.kml", "old");
    const auto quoted = [](const fs::path& path) { return L"\"" + Full(path) + L"\""; };
    const std::wstring input = quoted(dir_ / "day 1.log");
    // The first output exists and brings the overwrite question, the second does not; the second
    // also has another format, so the extension must be found in front of the closing quote.
    for (const fs::path& output : {dir_ / "day1.kml", dir_ / "walk.gpx"}) {
        SCOPED_TRACE(output.string());
        Fill(input, quoted(output), L"Day");
        // The save dialog is opened and cancelled before converting, which checks that the quotes
        // are removed there as well and that Cancel keeps the field.
        Click(Control(kSelectOutputFineNameBtnId));
        HWND dialog = program().WaitForWindow(L"Save As");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(WindowText(FileNameBox(dialog)).find(L'"'), std::wstring::npos)
            << "the save dialog opens on the file itself";
        Click(GetDlgItem(dialog, IDCANCEL));
        EXPECT_TRUE(WaitFor([&] { return OpenBoxes().empty(); }));

        Click(Control(kConvertBtnId));
        // Asked of the disk before the conversion can create the file, so it tells which of the
        // two ways this case takes.
        if (fs::exists(output)) {
            EXPECT_EQ(ExpectBox(L"Confirm").text,
                      L"File " + Full(output) + L" is exist. Overwrite?");
            Answer(L"Confirm", L"&Yes");
        }
        EXPECT_EQ(ExpectBox(L"Information").text, L"Converting is OK");
        Answer(L"Information", L"OK");
        EXPECT_EQ(WindowText(Control(kInputFileNameEdtId)), input);
        EXPECT_EQ(WindowText(Control(kOutputFileNameEdtId)), quoted(output));
    }
    EXPECT_EQ(ReadAll(dir_ / "day1.kml"), ExpectedDocument("Day", kTuples));
    EXPECT_NE(ReadAll(dir_ / "walk.gpx").find("<trkpt lat=\"55.755800\" lon=\"37.617300\">"),
              std::string::npos)
        << "GPX by the name inside the quotes";
}

// A KML document keeps a line that gives no point as it stands, and the notice names it below
// "Converting is OK", in the command line's words.
TEST_F(WindowTest, KmlNoticeNamesTheLinesWithoutAPoint) {
    WriteAll(dir_ / "day1.log", "# c\r\n55.7558 37.6173\r\nno point\r\n");
    Fill(L"day1.log", L"day1.kml", L"Day");
    const std::wstring notice = ConvertAndAcceptTheNotice();
    EXPECT_EQ(notice.rfind(L"Converting is OK", 0), 0u) << fs::path(notice).string();
    EXPECT_NE(notice.find(L"1 line gave no point (line 3)"), std::wstring::npos)
        << fs::path(notice).string();
    // The line "no point" goes through the same exchange of its first two fields as a real point:
    // "55.7558 37.6173" gives "37.6173,55.7558,0" and "no point" gives "point,no,0".
    EXPECT_NE(ReadAll(dir_ / "day1.kml").find(" 37.6173,55.7558,0  point,no,0 </coordinates>"),
              std::string::npos);
}

// --- The boxes themselves ----------------------------------------------------------------

TEST_F(WindowTest, BoxesAreCentredWideEnoughAndWrapLongPathsWithoutChangingThem) {
    const fs::path log = dir_ / "day1.log";
    WriteAll(log, kLog);
    // Four folder names of 60 letters make more than 240 characters without a space, so the path
    // can be wrapped only by breaking inside a name.
    const fs::path deep = dir_.path() / std::wstring(60, L'a') / std::wstring(60, L'b') /
                          std::wstring(60, L'c') / std::wstring(60, L'd');
    fs::create_directories(deep);
    const fs::path out = deep / "day1.kml";
    WriteAll(out, "old");
    const int screen_width = GetSystemMetrics(SM_CXSCREEN);
    const int screen_height = GetSystemMetrics(SM_CYSCREEN);

    Fill(L"day1.log", out.wstring(), L"Day");
    Click(Control(kConvertBtnId));
    HWND box = nullptr;
    const BoxSeen seen = ExpectBox(L"Confirm", &box);
    ASSERT_NE(box, nullptr);
    // The text control holds the message exactly as written. The line breaks belong to its
    // display, so a path copied from the box is still right.
    EXPECT_EQ(seen.text, L"File " + Full(out) + L" is exist. Overwrite?") << "nothing inserted";
    EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"&Yes", L"&No"}));
    RECT rect{};
    GetWindowRect(box, &rect);
    // The text wraps at half the width of the screen; the 200 pixels leave room for the margins
    // and the frame around it.
    EXPECT_LE(rect.right - rect.left, screen_width / 2 + 200) << "wrapped at half the screen";
    // A tolerance of one pixel, because halving an odd width or height rounds.
    EXPECT_NEAR((rect.left + rect.right) / 2, screen_width / 2, 1);
    EXPECT_NEAR((rect.top + rect.bottom) / 2, screen_height / 2, 1);
    // Every character shows: the text's lines fit the text control.
    HWND text = nullptr;
    // Goes through the box's child windows to find the one with id 100, which holds the message;
    // the buttons have other ids.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) == 100)
            text = child;
    ASSERT_NE(text, nullptr);
    RECT text_rect = RectInParent(text);
    RECT client{};
    GetClientRect(box, &client);
    EXPECT_LE(text_rect.right, client.right);
    // Taller than 30 pixels, which a single line in a box's usual font would not reach at 96 dpi.
    EXPECT_GT(text_rect.bottom - text_rect.top, 3 * 10) << "several lines";
    EXPECT_EQ(program().Focus(), ButtonOf(box, L"&Yes")) << "Yes has the focus";
    Click(ButtonOf(box, L"&No"));
    EXPECT_TRUE(WaitFor([box] { return !IsWindow(box); }));

    // A short text still leaves room for the caption.
    Fill(L"", L"", L"");
    // The log is missing and the output field is empty at the same time. The Error box comes up
    // nevertheless, so the log is checked before the output name.
    SetText(Control(kInputFileNameEdtId), L"x.log");
    Click(Control(kConvertBtnId));
    box = program().WaitForWindow(L"Error");
    ASSERT_NE(box, nullptr);
    NONCLIENTMETRICSW metrics{};
    // SystemParametersInfoW reads the size to know which version of the structure it is given, so
    // it has to be set before the call.
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT caption_font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, caption_font);
    SIZE caption{};
    GetTextExtentPoint32W(dc, L"Error", 5, &caption);
    // The former font goes back first: a font must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(caption_font);
    GetWindowRect(box, &rect);
    // The box must be at least as wide as its caption plus one caption button, even when the
    // message itself is narrower.
    EXPECT_GE(rect.right - rect.left, caption.cx + metrics.iCaptionWidth);
    PressKeys(box, {VK_RETURN});
    EXPECT_TRUE(WaitFor([box] { return !IsWindow(box); }));
}

// --- Layout at every resolution ----------------------------------------------------------

class FormMeasure {
  public:
    FormMeasure() : dc_(GetDC(nullptr)), dpi_(GetDeviceCaps(dc_, LOGPIXELSY)) {}
    ~FormMeasure() { ReleaseDC(nullptr, dc_); }

    int dpi() const { return dpi_; }

    // The caller owns the font and must delete it, as the layout test does with both of its fonts.
    HFONT Font(const FontLayout& font, int height) const { return CreateLayoutFont(font, height); }

    SIZE Extent(HFONT font, std::wstring_view text, UINT format = DT_SINGLELINE) const {
        HGDIOBJ old = SelectObject(dc_, font);
        RECT rect{0, 0, 0, 0};
        // DT_CALCRECT only enlarges the rectangle to the text and draws nothing. Without
        // DT_NOPREFIX an "&" is taken as the mark of a shortcut and adds no width, as on a button.
        DrawTextW(dc_, text.data(), static_cast<int>(text.size()), &rect, format | DT_CALCRECT);
        SelectObject(dc_, old);
        return {rect.right - rect.left, rect.bottom - rect.top};
    }

  private:
    // Declared before dpi_ because the constructor reads the resolution from it, and members are
    // initialised in the order of their declaration.
    HDC dc_;
    int dpi_;
};

TEST_F(WindowTest, LayoutAtDpiScalesByTheMeasuredFontAndEveryCaptionFits) {
    FormMeasure measure;
    if (const char* expected = std::getenv("TRELVAR_DPI")) {
        // Checked first: if the display does not have the resolution the run was meant for, every
        // measurement after it would test the wrong layout.
        ASSERT_EQ(measure.dpi(), std::atoi(expected)) << "LogPixels did not take";
    }
    const FormLayout& layout = MainFormLayout();
    // Scaling takes two steps. The font's height follows the resolution, then the height of its
    // "0" is measured and the other sizes are scaled by that. The window thus follows the font
    // actually found, which may be a step off the size asked for.
    HFONT font = measure.Font(layout.font, AtDpi(layout.font.height, measure.dpi()));
    const int measured = measure.Extent(font, L"0").cy;
    ASSERT_GT(measured, 0);
    const auto scale = [measured](int value) { return ScaleByFontHeight(value, measured); };
    // The title font's height is scaled by the measured height like the controls, not by the
    // resolution directly.
    HFONT title_font = measure.Font(layout.title_font, scale(layout.title_font.height));
    std::cout << "dpi " << measure.dpi() << ", \"0\" is " << measured << " pixels high\n";

    RECT client{};
    GetClientRect(Main(), &client);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and the height.
    EXPECT_EQ(client.right, scale(layout.client_width));
    EXPECT_EQ(client.bottom, scale(layout.client_height));
    for (const ControlLayout& c : layout.controls) {
        SCOPED_TRACE(fs::path(c.name).string());
        HWND control = Control(c.id);
        ASSERT_NE(control, nullptr);
        // Window class names are not case-sensitive, and the system may return another spelling
        // than the layout uses.
        EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), c.kind), 0);
        const RECT r = RectInParent(control);
        EXPECT_EQ(r.left, scale(c.left));
        EXPECT_EQ(r.top, scale(c.top));
        // The caption, in the control's font, fits inside it (within the client rectangle
        // for buttons, whose frame takes a few pixels).
        HFONT control_font = c.font == ControlFont::kTitle ? title_font : font;
        // An empty field is measured with "Xg", a capital and a letter that reaches below the
        // line, so that its height is still tested. Labels sized to their text show an "&" as it
        // is and are measured with DT_NOPREFIX.
        const SIZE text =
            measure.Extent(control_font, WindowText(control).empty() ? L"Xg" : WindowText(control),
                           DT_SINGLELINE | (c.size_to_text ? DT_NOPREFIX : 0));
        if (!c.size_to_text) {
            EXPECT_EQ(r.right - r.left, scale(c.width));
            EXPECT_EQ(r.bottom - r.top, scale(c.height));
        } else {
            // A label is as tall as its text in a font that grows as the window does: never
            // taller than its designed height scaled as every other size (a bitmap font may
            // stop a step short of it).
            EXPECT_EQ(r.bottom - r.top, text.cy) << "text height of a font scaled otherwise";
            EXPECT_LE(r.bottom - r.top, scale(c.height) + 1) << "text taller than the window grew";
        }
        RECT inside{};
        GetClientRect(control, &inside);
        // A button's client area includes the border it draws itself, so four pixels are taken off
        // its width before the caption is compared.
        const int frame = ClassOf(control) == L"Button" ? 4 : 0;
        EXPECT_LE(text.cx, inside.right - frame) << "caption wider than its control";
        EXPECT_LE(text.cy, inside.bottom) << "caption taller than its control";
    }
    DeleteObject(font);
    DeleteObject(title_font);
}

// --- The executable's own records --------------------------------------------------------

std::string ManifestOf(const fs::path& exe) {
    // Loaded as data, the executable can be searched for resources without any of its code being
    // run.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr)
        return {};
    std::string text;
    // An executable keeps its manifest as the resource with id 1 of type 24, which is RT_MANIFEST.
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // The resource does not end with a null, so its length is taken from SizeofResource. The
        // text is copied because the data goes away with FreeLibrary.
        text.assign(data, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

TEST(WindowExecutable, VersionRecordAndIcon) {
    const std::wstring exe = ProgramPath().wstring();
    // The size is 0 when the file has no version record, which the ASSERT below then reports.
    std::vector<char> record(GetFileVersionInfoSizeW(exe.c_str(), nullptr));
    ASSERT_FALSE(record.empty());
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, DWORD(record.size()), record.data()));
    // VerQueryValueW hands out pointers into record and copies nothing, so record has to outlive
    // them and there is nothing to free.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    // The major number is in the high word and the minor in the low one, so MAKELONG(9, 0) is
    // version 0.9, and the zero in the next check completes 0.9.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(9, 0));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    struct Translation {
        WORD language, code_page;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &size));
    EXPECT_EQ(translation->language, 0x0419);
    EXPECT_EQ(translation->code_page, 1251);
    wchar_t* product = nullptr;
    // The key is made of the language and code page checked above, in hexadecimal: 0x0419, and
    // 1251, which is 0x04E3, give 041904E3.
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\StringFileInfo\\041904E3\\ProductVersion",
                               reinterpret_cast<void**>(&product), &size));
    EXPECT_EQ(std::wstring(product), L"1.0.0.0");

    // One 32 x 32 image with 16 colours under MAINICON.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceW(module, L"MAINICON", RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto* entries = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    // The icon group begins with three 16-bit words, the last of which, at offset 4, is the number
    // of images. The first entry follows at offset 6.
    const WORD count = *reinterpret_cast<const WORD*>(entries + 4);
    EXPECT_EQ(count, 1);
    const BYTE* entry = entries + 6;  // width, height, colour count, ...
    EXPECT_EQ(entry[0], 32);
    EXPECT_EQ(entry[1], 32);
    EXPECT_EQ(entry[2], 16);
    FreeLibrary(module);
}

TEST(WindowExecutable, ManifestAsksForThemedControlsAndPerMonitorDpi) {
    const std::string manifest = ManifestOf(ProgramPath());
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos) << manifest;
    // Systems that do not know PerMonitorV2 read this older setting instead, so the manifest needs
    // both.
    EXPECT_NE(manifest.find("true/pm"), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

// --- Wrapping a box's text ---------------------------------------------------------------

TEST(TextWrap, LinesCoverTheTextExactlyAndFit) {
    // Each character counts as one unit wide, so the widths in the table are numbers of characters
    // and no font is involved.
    const auto width_of = [](std::wstring_view text) { return static_cast<int>(text.size()); };
    struct Case {
        const char* name;
        std::wstring text;
        int width;
        std::vector<std::wstring> shown;
    };
    // At width 12, "File a is" takes 9, and with "exist." it would take 16, so the line breaks
    // before that word. At width 8 the path does not fit on a line, so it starts a new one and is
    // cut after "C:\aaaaa", which is exactly 8. At width 0 each line still takes one character,
    // since otherwise the wrapping would make no progress.
    const Case cases[] = {
        {"fits", L"Converting is OK", 20, {L"Converting is OK"}},
        {"breaks between words",
         L"File a is exist. Overwrite?",
         12,
         {L"File a is", L"exist.", L"Overwrite?"}},
        {"a long path breaks anywhere",
         L"File C:\\aaaaaaaaaa\\bbbb not found",
         8,
         {L"File", L"C:\\aaaaa", L"aaaaa\\bb", L"bb not", L"found"}},
        {"line ends are kept", L"one\r\ntwo\nthree", 10, {L"one", L"two", L"three"}},
        {"a line narrower than a character", L"ab", 0, {L"a", L"b"}},
        {"empty", L"", 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TextLine> lines = WrapText(c.text, c.width, width_of);
        std::vector<std::wstring> shown;
        std::size_t next = 0;
        for (const TextLine& line : lines) {
            // Lines must follow each other without a gap. The length counts the spaces or line
            // ends at the break, the shown part leaves them out.
            EXPECT_EQ(line.begin, next) << "no gap or overlap";
            next = line.begin + line.length;
            EXPECT_LE(line.shown, line.length);
            shown.emplace_back(c.text.substr(line.begin, line.shown));
            // Width 0 is exempt, because a line then still shows one character, which is wider
            // than allowed.
            if (c.width > 0) {
                EXPECT_LE(static_cast<int>(line.shown), c.width);
            }
        }
        // For the empty text there are no lines and next stays 0, which is also its size, so the
        // check holds there too.
        EXPECT_EQ(next, c.text.size()) << "every character belongs to a line";
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
