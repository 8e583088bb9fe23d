// The pages of notes shown after the conversion: what the operator still
// has to do and which fixed values REDOVO.CNF received. The pages are one
// table, and whatever counts them counts its rows.
#pragma once

#include <cstddef>
#include <iterator>

// A row of a page's body. On the row that says the level for entering a
// message, the default echomail level the operator gave and a comma follow
// the text.
struct NotesRow {
  const char* text;
  bool then_default_security = false;
};

// A page's body below its heading and a blank row: six rows, so that with
// the three rows of "press any key" each page fills the window's eleven
// interior rows exactly.
struct NotesPage {
  NotesRow rows[6];
};

inline constexpr NotesPage kNotesPages[] = {
    // 1: the nodelist is not made here
    {{
        {"1. D'Bridge DOES NOT generate nodelist info that is compatible"},
        {"   with REDOVO. You will need to use another utility to generate"},
        {"   the Version 6 NODELIST.DAT and NODELIST.IDX. These should be"},
        {"   placed in the D'Bridge nodelist directory. These ARE not "},
        {"   critical for running REDOVO as an echomail Door, unless you"},
        {"   wish your users to have access to NetMail."},
    }},
    // 2: the sysop conference level, the packet size, the level to enter a message
    {{
        {"2. Security access to join <SYSOP> conferences has been set to 1000"},
        {"   You may change it by editing the REDOVO.CNF file."},
        {"3. The maximum allowable file size for an extract mail packet has"},
        {"   been set to 750K. It may be increased to 9999K max."},
        {"4. Security level needed to ENTER a message has been set to ", true},
        {"   - the default echomail sec. level you specified."},
    }},
    // 3: inactivity, packers, conference numbers
    {{
        {"5. The number of months inactivity before a user's info is"},
        {"   deleted from the REDOVO.DAT file has been set to 4."},
        {"6. Any *.MO? netmail packets will be created with PKPAK."},
        {"7. Users can choose from ARC, LHARC, PKPAK or PKZIP to pack the"},
        {"   extracted messages."},
        {"8. Conference numbers correspond to the D'Bridge numbers."},
    }},
    // 4: the closing words
    {{
        {"Any of these settings can be changed by editing the REDOVO.CNF"},
        {"file with a text editor. It is a standard ASCII file."},
        {""},
        {"I hope this utility makes your installation of ECHOMAIL an"},
        {"easier task."},
        {"                           KALVOR"},
    }},
};

// How many pages ShowNotes shows, and the M of each heading's "<page N of M>".
inline constexpr std::size_t kNotesPageCount = std::size(kNotesPages);

// Shows the pages over the title window, each turned by any key, and
// returns with the notes window closed and the keyboard empty.
void ShowNotes();
