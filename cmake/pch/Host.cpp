// The one source of a precompiled-header host: the host exists to build the header once for the targets that
// reuse it.
