// The handheld shell's calls that the program makes, by their platform
// names: the soft-key menu bar, full-screen dialog set-up, activation and
// setting-change handling, and starting another program.
//
// Size fields are taken as the program sets them and not checked against
// this machine's structure sizes (the program fills in the handheld's).
//
// Threads: the UI thread, as on the handheld.
#pragma once

#include "device/core/types.h"

// ---- Menu bar ----------------------------------------------------------------

struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;      // the menu-bar resource (raw data) of hInstRes
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;          // filled in: the bar's window
    COLORREF clrBk;
};

constexpr DWORD SHCMBF_EMPTYBAR = 0x0001;
constexpr DWORD SHCMBF_HIDDEN = 0x0002;
constexpr DWORD SHCMBF_HIDESIPBUTTON = 0x0004;
constexpr DWORD SHCMBF_COLORBK = 0x0008;
constexpr DWORD SHCMBF_HMENU = 0x0010;

// Makes the soft-key bar across the bottom of the screen from the menu-bar
// resource nToolBarId of hInstRes: its buttons' texts come from the string
// table, a button's command goes to hwndParent as WM_COMMAND, a drop-down
// button opens its pop-up of the menu resource above the bar, and the chosen
// item's command goes to hwndParent. The bar lies over the parent's bottom
// rows and lives until it is destroyed (DestroyWindow on hwndMB). FALSE, with
// hwndMB null, when the resources are missing or malformed.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The menu bar that SHCreateMenuBar made for `window` (the last one made, when
// it has several); null when it has none.
HWND SHFindMenuBar(HWND window);

// ---- Activation and settings --------------------------------------------------

struct SHACTIVATEINFO {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp;
    UINT fSipOnDeactivation;
    UINT fActive;
    UINT fReserved;
};

// Keeps the shell's view of a window's activation (the focus to give back),
// and shows the window's soft keys as usable only while it is in front.
BOOL SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, DWORD flags);
// Fits a full-screen window to the screen after a change of its size (the
// input panel has none here): moves it to fill the screen between the
// navigation bar and the bottom edge.
BOOL SHHandleWMSettingChange(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);

// ---- Dialogs ------------------------------------------------------------------

struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};

constexpr DWORD SHIDIM_FLAGS = 0x0001;
constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;
constexpr DWORD SHIDIF_SIZEDLG = 0x0002;
constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
constexpr DWORD SHIDIF_SIPDOWN = 0x0008;
constexpr DWORD SHIDIF_FULLSCREENNOMENUBAR = 0x0010;
constexpr DWORD SHIDIF_EMPTYMENU = 0x0020;

// Sets a dialog up the handheld's way: SIZEDLGFULLSCREEN sizes it to the
// screen below the navigation bar (room left for a menu bar), DONEBUTTON puts
// an OK button into the navigation bar that sends WM_COMMAND IDOK to the
// dialog, EMPTYMENU shows an empty menu bar under it.
BOOL SHInitDialog(SHINITDLGINFO* info);

// ---- Starting programs ----------------------------------------------------------

struct SHELLEXECUTEINFO {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    void* hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};

// Starts a program by name, never through a shell: the handheld's browser
// ("iexplore.exe") is the user's browser here ($BROWSER, else xdg-open),
// given lpParameters as its one argument, after "--" for $BROWSER (xdg-open
// takes no "--" and is not started for parameters that begin with "-").
// TRUE when the program was started.
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info);
