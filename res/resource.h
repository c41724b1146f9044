#pragma once

// String table
#define IDS_DESCRIPTION 1
#define IDS_TAB_OPTIONS 2
#define IDS_TAB_ABOUT 3
