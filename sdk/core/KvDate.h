#pragma once
// Calendar helpers on the Modified Julian Date (ETSI EN 300 468, annex C).

// MJD of a calendar date: 1970-01-01 is 40587, 2000-01-01 is 51544.
int DateToMjd(int year, int month, int day);
