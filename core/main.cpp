// The main program of korvid.
int main() { return 0; }
