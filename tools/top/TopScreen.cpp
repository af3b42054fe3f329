// The full-screen front of `tarnstats top`, on ncurses.
#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>

#include "tools/ToolError.h"
#include "tools/top/StopSignal.h"
#include "tools/top/TopLoop.h"
#include "tools/top/TopText.h"

namespace Tool::Top {
namespace {

constexpr int kHeaderLine = 3;  // FrameLines' column header

// The terminal in curses mode for as long as it lives; restored however the scope is left.
class Screen {
public:
    Screen() {
        if (isatty(STDOUT_FILENO) == 0 || isatty(STDIN_FILENO) == 0) {
            throw UsageError("top: the input or output is no terminal (-b writes the frames as text)");
        }
        std::setlocale(LC_CTYPE, "");
        screen_ = newterm(nullptr, stdout, stdin);
        if (screen_ == nullptr) throw UsageError("top: ncurses cannot use this terminal (TERM); -b writes the frames as text");
        cbreak();  // keys at once; Ctrl-C still signals
        noecho();
        keypad(stdscr, TRUE);
        curs_set(0);
    }
    ~Screen() {
        endwin();
        delscreen(screen_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Blanks the whole screen before the lines, so that a frame of fewer or shorter rows leaves
    // nothing of the one before; refresh() then sends the terminal only what changed.
    void Draw(const std::vector<std::string>& lines) const {
        erase();
        const int rows = std::min<int>(LINES, static_cast<int>(lines.size()));
        for (int i = 0; i < rows; ++i) {
            const int attributes = i == 0 ? A_BOLD : i == kHeaderLine ? A_REVERSE : A_NORMAL;
            attron(attributes);
            mvaddstr(i, 0, CutToWidth(lines[static_cast<std::size_t>(i)], static_cast<std::size_t>(std::max(COLS, 0))).c_str());
            attroff(attributes);
        }
        refresh();
    }

private:
    SCREEN* screen_ = nullptr;
};

}  // namespace

int RunScreen(Context& c, const Settings& s) {
    using Clock = std::chrono::steady_clock;
    const StopSignal stop;  // before curses, which then leaves SIGINT and SIGTERM to it
    const Screen screen;
    const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.delay));
    Frame frame;
    Title title{"", s.delayText + " s", true};
    auto due = Clock::now();
    for (unsigned long shown = 0; !StopSignal::Requested();) {
        if (Clock::now() >= due) {
            if (s.count != 0 && shown == s.count) break;
            frame = NextFrame(c, shown == 0 ? s.key : frame.key, shown == 0 ? nullptr : &frame);
            title.time = ClockTime();
            ++shown;
            screen.Draw(FrameLines(frame, title, s.raw));
            due = std::max(due + delay, Clock::now());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        timeout(static_cast<int>(std::clamp<long long>(left, 0, 100)));  // short waits: a stop is seen soon
        const int key = getch();
        if (key == ERR) continue;
        if (key == 'q' || key == 'Q') break;
        const auto sortKey = key > 0 && key < 128 ? SortKeyOf(std::string(1, static_cast<char>(key))) : std::nullopt;
        if (sortKey) frame = MakeFrame(Sample{frame.host, frame.vms}, *sortKey);
        if (sortKey || key == KEY_RESIZE) screen.Draw(FrameLines(frame, title, s.raw));
    }
    return kExitOk;
}

}  // namespace Tool::Top
