// Gives the precompiled header's owner target a source to compile.
int quarrix_pch_anchor() { return 0; }
