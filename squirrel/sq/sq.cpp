// sq - the standalone Squirrel interpreter.
int main() { return 1; }
