/* The program's resource identifiers and command values, shared by the
 * resource script (varn.rc) and the program's C++ code (ui/, which names the
 * menu bar, the icon, the about dialog and the commands by them). Plain #defines only: the
 * resource compiler reads this file through the C preprocessor.
 *
 * The platform constants at the end are for the resource compiler alone
 * (the build defines RC_INVOKED for it): the C++ code takes them from the
 * device's headers, whose declarations these macros would break. */
#ifndef VARN_RESOURCES_RESOURCE_IDS_H
#define VARN_RESOURCES_RESOURCE_IDS_H

/* Every resource is US English. */
#define IDL_LANGUAGE_PRIMARY 9 /* LANG_ENGLISH */
#define IDL_LANGUAGE_SUB 1     /* SUBLANG_ENGLISH_US */
#define IDL_LANGUAGE_ID 1033

/* Resources. The menu bar (raw data) and its menu share one identifier. */
#define IDR_MENUBAR 102
#define IDI_VARN 101
#define IDD_ABOUT 129
#define IDR_ACCELERATORS 2

/* String table. 1 and 2 are kept in the table though nothing reads them. */
#define IDS_APP_TITLE 1
#define IDS_APP_NAME 2
#define IDS_QUIT 103
#define IDS_MENU 104

/* Commands (WM_COMMAND's low word). */
#define IDM_HELP 32771
#define IDM_QUIT 40000
#define IDM_MENU 40001
#define IDM_ABOUT 40002

/* The menu bar's second button opens this pop-up of menu IDR_MENUBAR. */
#define IDM_MENU_POPUP_INDEX 0

#ifdef RC_INVOKED

/* The shell's menu-bar resource is raw data. */
#define SHMENUBAR RCDATA

#define WS_POPUP 0x80000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define DS_SETFONT 0x40L
#define DS_FIXEDSYS 0x08L

#define TBSTATE_ENABLED 0x04
#define TBSTYLE_BUTTON 0x00
#define TBSTYLE_DROPDOWN 0x08
#define TBSTYLE_AUTOSIZE 0x10
#define I_IMAGENONE (-2)
#define NOMENU 0xFFFF

#endif /* RC_INVOKED */

#endif /* VARN_RESOURCES_RESOURCE_IDS_H */
