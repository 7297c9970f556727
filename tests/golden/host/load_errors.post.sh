# The constructors that ran: only those of the images that looked whole
# until they were loaded.
ls ran-* 2>/dev/null
