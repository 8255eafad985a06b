// Keeps the library non-empty until its first routines land; remove then.
namespace kel_placeholder {
int unused = 0;
}
