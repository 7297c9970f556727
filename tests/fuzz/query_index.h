// The small index the query fuzz target runs against, built in-process.
#pragma once

// Makes base "q" (q.DAT, q.IDX) of the pages in kQueryPages and empty page
// sets in the current directory; aborts when the build fails.
void BuildQueryIndex();

constexpr int kQueryPageCount = 6;
// Page n + 1 holds the words of kQueryPages[n].
inline const char *const kQueryPages[kQueryPageCount] = {
    "alpha beta gamma",  "alpha delta", "beta gamma epsilon alphabet", "gamma",
    "alpine delta beta", "zeta the end"};
