#pragma once

// Identifiers shared by the resource script and the code.

// String table
#define IDS_DESCRIPTION 1
#define IDS_TAB_OPTIONS 2
#define IDS_TAB_ABOUT 3

// Icon, bitmap and the language resource
#define IDI_CLIPDEC 106
#define IDB_BANNER 113
#define RT_LANGUAGE_ID 255
#define IDR_LANGUAGE_ID 1

// Dialogs
#define IDD_ABOUT 109
#define IDD_OPTIONS 112

// About page
#define IDC_VERSION_TEXT 1000
#define IDC_ABOUT_ICON 1001

// Options page: animation frame count
#define IDC_COUNT_SLIDER 1005
#define IDC_COUNT_EDIT 1007
#define IDC_COUNT_UNIT 1021
#define IDC_COUNT_MAX 1022
#define IDC_COUNT_MIN 1023
#define IDC_COUNT_LABEL 1024

// Options page: still frame percentage
#define IDC_FRAME_SLIDER 1013
#define IDC_FRAME_EDIT 1014
#define IDC_FRAME_LABEL 1017
#define IDC_FRAME_MIN 1018
#define IDC_FRAME_MAX 1019
#define IDC_FRAME_UNIT 1020

// Options page: mode radio buttons
#define IDC_ANIMATE_RADIO 1015
#define IDC_FRAME_RADIO 1016

// Options page: animation speed
#define IDC_SPEED_SLIDER 1028
#define IDC_SPEED_EDIT 1029
#define IDC_SPEED_LABEL 1030
#define IDC_SPEED_UNIT 1031
#define IDC_SPEED_MIN 1032
#define IDC_SPEED_MAX 1033
