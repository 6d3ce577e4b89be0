#pragma once
// Resource identifiers of the property pages: dialog templates, tab titles and controls (read by
// windres as well as the compiler).

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDD_CONVERSION_PAGE 101
#define IDD_COLOUR_PAGE 102
#define IDD_TONE_PAGE 106

#define IDS_CONVERSION_PAGE_TITLE 1003
#define IDS_COLOUR_PAGE_TITLE 1004
#define IDS_TONE_PAGE_TITLE 1005

// Conversion page: correction matrices 0 to 5 are 1002 to 1007, matrix 6 is 1011.
#define IDC_MATRIX_NONE 1002
#define IDC_MATRIX_FLUORESCENT 1003
#define IDC_MATRIX_DAYLIGHT 1004
#define IDC_MATRIX_INCANDESCENT 1005
#define IDC_MATRIX_XENON_FLASH 1006
#define IDC_MATRIX_HALOGEN 1007
#define IDC_MATRIX_LED 1011
#define IDC_METHOD_FAST 1008
#define IDC_METHOD_HIGH_QUALITY 1009
#define IDC_METHOD_NONE 1010
#define IDC_FLIP_X 1016
#define IDC_FLIP_Y 1017

// Colour page trackbars.
#define IDC_SATURATION 1011
#define IDC_HUE 1012
#define IDC_GAIN 1013
#define IDC_WHITE_BALANCE_U 1014
#define IDC_WHITE_BALANCE_V 1015

// Tone page.
#define IDC_TONE_RESET 1030
#define IDC_GAMMA_READOUT 1031
#define IDC_GAMMA 1032
#define IDC_GAMMA_LABEL 1033
#define IDC_CONTRAST_LABEL 1034
#define IDC_CONTRAST 1035
#define IDC_CONTRAST_READOUT 1036
#define IDC_BRIGHTNESS_LABEL 1037
#define IDC_BRIGHTNESS 1038
#define IDC_BRIGHTNESS_READOUT 1039
