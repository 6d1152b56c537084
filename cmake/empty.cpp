// The shared app library is its static archive linked whole; it needs one source of its own.
