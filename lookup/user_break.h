// The poll for a user break: the long loops of a query run ask the host
// whether the user pressed Escape (terminal Escape or Ctrl-C on this host).
#pragma once

// Asks the host for an event without waiting. 1 when it is Escape (kind 6,
// character 27), with "#22 UserBreak" written into ResultBuf; else 0.
int UserBreak(void);
