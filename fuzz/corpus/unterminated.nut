local s = @"unterminated
