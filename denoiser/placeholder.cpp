// Replaced by the noise remover's sources.
