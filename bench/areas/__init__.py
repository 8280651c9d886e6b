"""The benchmark cases, one module per area; bench/run runs them."""
