// Linked with every object of one floor and only the floors below it: a symbol that only a
// higher floor defines leaves the link unresolved.
int main() { return 0; }
