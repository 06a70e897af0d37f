// Gives the test binaries' precompiled header an owner with their flags: an
// executable, so position-independent the same way. Never run.
int main() { return 0; }
