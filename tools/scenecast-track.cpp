// Placeholder until this unit is written.
int main() { return 2; }
