// jobstacker: one window listing input decks; "Save .bat file" writes a shell script that runs
// korvid on each deck in turn through the run script runscript.csh, one process a job. The three
// settings live in jobstacker.ini beside the program.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_ask.H>

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/jobstacker/batch.h"

namespace {

using namespace jobstacker;

const int FORM_W = 566, FORM_H = 565;  // the form's outer size, for centring
const int CLIENT_W = 558, CLIENT_H = 531;
const int FONT = 16, MEMO_FONT = 13;

// The text broken into lines of at most `width` characters at blanks.
std::string wrapped(const std::string& text, size_t width) {
    std::string out, line;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find(' ', from);
        if (to == std::string::npos) to = text.size();
        const std::string word = text.substr(from, to - from);
        // A word longer than `width` is not split and gets a line of its own. With width 5, "ab cd
        // ef" first fills "ab cd" (2+1+2 = 5 fits), then "ef" would need 8, so the result is "ab
        // cd" and "ef" on two lines.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // After the last word `to` is the text's size, so this steps past the end and the loop
        // stops.
        from = to + 1;
    }
    return out + line;
}

// The window's state and actions. While the window is open the edits and the memo hold the current
// values; `s` is a copy that TakeEdits refreshes. The widget pointers are null until build has
// run, so it comes before the other methods. The buttons keep `this` as their callback data, so
// the form must stay in place for as long as the event loop runs.
struct MainForm {
    Settings s;
    Fl_Double_Window* window = nullptr;
    Fl_Text_Buffer* memo_text = nullptr;
    Fl_Text_Editor* Memo1 = nullptr;
    Fl_Input *VerNumStrEdit = nullptr, *VandreDirEdit = nullptr, *SaveDirEdit = nullptr;

    // Error boxes come up under the program's name (message boxes at the pointer).
    void error_box(const std::string& text) {
        fl_message_title("jobstacker");
        // The text goes in through "%s" because fl_alert takes a format first, and a path holding
        // a % would be misread as one.
        fl_alert("%s", text.c_str());
    }

    // Values are taken exactly as typed: no separator is added to the folder and nothing is
    // checked.
    void TakeEdits() {
        s.ProgramFolder = VandreDirEdit->value();
        s.BatchFileName = SaveDirEdit->value();
        s.VersionString = VerNumStrEdit->value();
    }

    // Text typed by hand may lack a final line end, and without the extra one the new path would
    // join the last line. The test on `n` keeps char_at from being asked for position -1 in an
    // empty memo.
    void append_line(const char* path) {
        const int n = memo_text->length();
        if (n > 0 && memo_text->char_at(n - 1) != '\n') memo_text->append("\n");
        memo_text->append(path);
        memo_text->append("\n");
    }

    // Runs the file dialog once; false when the user cancels.
    bool add_one_file() {
        // The returned name lives in the toolkit's own storage until the next call, so it goes
        // into the memo at once.
        const char* f = fl_file_chooser("Press Cancel to finish the files list", "*", nullptr, 0);
        if (!f) return false;
        append_line(f);
        return true;
    }

    // Goes from checks to writing: the edits are taken, every deck is tried, the user is asked
    // about carriage returns, then the two folders are made and the batch file comes last.
    // Answering "No" leaves the decks alone and still writes the batch file.
    void SaveBatFile() {
        TakeEdits();
        // The buffer hands out a malloc'ed copy, which the caller must release with free.
        char* text = memo_text->text();
        std::vector<std::string> list = deck_lines(text);
        std::free(text);
        // Every deck must be there before anything is made or written.
        for (const std::string& p : list) {
            bool readable = false;
            // Called only for `readable`; whether a carriage return was found is asked again below
            // for the whole list.
            FileHasCR(p, &readable);
            if (!readable) {
                error_box("Cannot open the input file \"" + p + "\": nothing was written.");
                return;
            }
        }
        // The stamp is taken here, so the script carries the date and time at which it was saved,
        // not those of the run.
        const std::vector<std::string> b = MakeBatchText(list, s, stamp_now());
        std::string error;
        if (AnyFileHasCR(list)) {
            // The toolkit's message box does not wrap its text: the lines are broken here.
            const std::string question = wrapped(
                "Some of the input files contain end-of-line characters that would not be recognized by Korvid. "
                "Do you want to replace the end-of-line characters in these files to make them readable? That "
                "would not harm the files.",
                60);
            // The title applies to the next message box only, so it is set before each one.
            fl_message_title("Warning");
            const int answer = fl_choice("%s", "No", "Yes", nullptr, question.c_str());
            // fl_choice numbers its buttons from 0, so 1 is "Yes"; leaving the box with Escape
            // gives 0 and counts as "No".
            if (answer == 1 && !RemoveCarriageReturns(list, error)) {
                error_box(error);
                return;
            }
        }
        // The chain stops at the first failure, so `error` belongs to that step and no batch file
        // is written unless both folders are there.
        if (!make_folders(s.ProgramFolder + "temp/", error) || !make_folders(s.ProgramFolder + "scratch/", error) ||
            !write_batch(s.BatchFileName, b, error))
            error_box(error);
    }

    // Only this method writes jobstacker.ini; saving the batch file uses the edits but leaves the
    // settings file as it was.
    void SaveChanges() {
        TakeEdits();
        std::string error;
        if (!write_settings(program_dir() + "jobstacker.ini", s, error)) error_box(error);
    }

    void build() {
        // On a 1920 by 1080 screen the corner lands at (1920-566)/2 = 677 and (1080-565)/2 = 257.
        // Widgets made from here on become the window's children until its end() is called.
        window = new Fl_Double_Window((Fl::w() - FORM_W) / 2, (Fl::h() - FORM_H) / 2, CLIENT_W, CLIENT_H,
                                      "jobstacker for VANDRELIX");
        window->color(FL_BACKGROUND_COLOR);
        // The widget keeps the text pointer without copying it, so the callers pass string
        // literals.
        auto label = [](int x, int y, int w, int h, const char* text, Fl_Align align) {
            Fl_Box* b = new Fl_Box(x, y, w, h, text);
            b->labelsize(FONT);
            b->align(align | FL_ALIGN_INSIDE);
            return b;
        };
        label(0, 0, CLIENT_W, 20, "Files to run", FL_ALIGN_CENTER);
        memo_text = new Fl_Text_Buffer();
        // 251 is the height of the panel below: the editor is 531-20-251 = 260 high and ends at
        // 280, where the panel begins.
        Memo1 = new Fl_Text_Editor(0, 20, CLIENT_W, CLIENT_H - 20 - 251);
        Memo1->buffer(memo_text);
        Memo1->textsize(MEMO_FONT);
        Memo1->scrollbar_align(FL_ALIGN_BOTTOM | FL_ALIGN_RIGHT);

        const int py = CLIENT_H - 251;
        Fl_Group* Panel1 = new Fl_Group(0, py, CLIENT_W, 251);
        Panel1->box(FL_UP_BOX);
        // Widget positions count from the window's corner, not the panel's, so `py` is added here
        // and in `edit`; calls to `label` must add it themselves. The callbacks capture nothing,
        // as a plain function pointer is needed, and reach the form through the user data.
        auto button = [&](int x, int y, int w, int h, const char* text, bool flat, Fl_Callback* cb) {
            Fl_Button* b = new Fl_Button(x, py + y, w, h, text);
            b->labelsize(FONT);
            if (flat) b->box(FL_THIN_UP_BOX);
            b->callback(cb, this);
            return b;
        };
        auto edit = [&](int x, int y, int w, int h) {
            Fl_Input* e = new Fl_Input(x, py + y, w, h);
            e->textsize(FONT);
            return e;
        };
        button(7, 7, 177, 28, "Clear list", false,
               [](Fl_Widget*, void* f) { static_cast<MainForm*>(f)->memo_text->text(""); });
        button(191, 7, 177, 28, "Add file to list", false,
               [](Fl_Widget*, void* f) { static_cast<MainForm*>(f)->add_one_file(); });
        button(374, 7, 177, 28, "Add multiple files to list", true, [](Fl_Widget*, void* f) {
            // The dialog comes up again after each pick, and cancelling it ends the loop.
            while (static_cast<MainForm*>(f)->add_one_file()) {
            }
        });
        label(6, py + 47, 145, 20, "Vandrelix version:", FL_ALIGN_LEFT);
        VerNumStrEdit = edit(161, 43, 144, 28);
        label(6, py + 75, 150, 20, "Vandrelix location:", FL_ALIGN_LEFT);
        VandreDirEdit = edit(6, 95, 545, 28);
        label(6, py + 126, 141, 20, "Write the .bat file to:", FL_ALIGN_LEFT);
        SaveDirEdit = edit(6, 146, 545, 28);
        button(441, 184, 111, 28, "Save changes", true,
               [](Fl_Widget*, void* f) { static_cast<MainForm*>(f)->SaveChanges(); });
        button(7, 218, 270, 28, "Save .bat file", true,
               [](Fl_Widget*, void* f) { static_cast<MainForm*>(f)->SaveBatFile(); });
        // Hiding the only window lets Fl::run return and so ends the program; edits that were not
        // saved are dropped.
        button(282, 218, 270, 28, "Close", true,
               [](Fl_Widget*, void* f) { static_cast<MainForm*>(f)->window->hide(); });
        Panel1->end();
        // The panel's own contents keep their size, and the memo takes up the change when the
        // window is resized.
        Panel1->resizable(nullptr);
        window->resizable(Memo1);
        window->end();
    }

    // When the settings cannot be read the edits stay empty and the window can still be used, so a
    // first file can be made with "Save changes".
    void FormCreate() {
        std::string error;
        Settings read;
        // The edits are filled only once all three lines are in.
        if (!read_settings(program_dir() + "jobstacker.ini", read, error)) {
            error_box(error);
            return;
        }
        s = read;
        VandreDirEdit->value(s.ProgramFolder.c_str());
        SaveDirEdit->value(s.BatchFileName.c_str());
        VerNumStrEdit->value(s.VersionString.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    MainForm form;
    form.build();
    form.window->show(argc, argv);
    // Needs the edits that build made, and runs with the window already shown.
    form.FormCreate();
    return Fl::run();
}
