#include "support/terminal_fake.h"
