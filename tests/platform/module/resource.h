#pragma once
// Resource identifiers of the test module (read by windres as well as the compiler).
#define IDD_TEST_PAGE 200
#define IDC_TEST_CHECK 1001
#define IDC_TEST_TRACKBAR 1002
#define IDS_TEST_PAGE_TITLE 300
