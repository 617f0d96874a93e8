#include "case_filters.h"
