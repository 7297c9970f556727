// Help texts shared by `kx --help` and the commands' own help.
#pragma once

// Holds the help as two constant strings, each joined from adjacent literals into one text. Every
// line but the last ends in a line feed, so whoever prints a text has to end it. The columns are
// aligned by hand with blanks, and a longer entry means shifting its neighbours.
inline constexpr const char *kCommandsHelp =
    "Commands:\n"
    "  kx build BASE DOC... [--stop FILE] [--replace]   index the pages of documents\n"
    "  kx find BASE QUERY [--titles] [--context [N]]    answer a query\n"
    "  kx dump BASE OUT [--overwrite]                   write the indexed words to OUT\n"
    "  kx check BASE|FILE                               verify the files of an index\n"
    "  kx init                                          make the page sets here\n"
    "  kx run [FILE]                                    run a host script\n"
    "  kx COMMAND --help                                more about one command\n"
    "Exit status: 0 done, 1 failed (the reason on standard error), 2 bad usage,\n"
    "130 ended by Ctrl-C.";

// The rules told here have to agree with the code that reads queries; QueryTerms, for one, also
// skips one-character tokens and stop words. The examples stand in single quotes because a shell
// would otherwise act on & and | itself. For "A B & C |" with A on pages 1 and 2, B on 2 and C on
// 5, & leaves page 2 and | then gives 2 and 5.
inline constexpr const char *kQueryHelp =
    "Queries are written in postfix order: the operands first, then the operator\n"
    "that combines them. Tokens are separated by blanks; quote the whole query.\n"
    "  word       the pages on which the word occurs (a-z match A-Z)\n"
    "  prefix...  the pages of every word that begins with prefix\n"
    "  A B &      pages in both A and B\n"
    "  A B |      pages in A or in B\n"
    "  A B ~      pages in A but not in B\n"
    "Each operator combines everything before its operand with that operand, from\n"
    "left to right; there are no parentheses. \"A B & C |\" is (A and B) or C.\n"
    "Words count up to 32 characters; words of one character and stop words are\n"
    "not indexed, so they match no page.\n"
    "\n"
    "Examples:\n"
    "  kx find bible 'wisdom'                     pages with WISDOM\n"
    "  kx find bible 'faith hope & charity &'     all three words\n"
    "  kx find bible 'lamb lion |'                either word\n"
    "  kx find bible 'eden adam ~'                EDEN but not ADAM\n"
    "  kx find bible 'baptiz... jordan &'         BAPTIZE, BAPTIZED... with JORDAN\n"
    "  kx find bible 'goliath' --titles           one line a page, with its title";
