import js from '@eslint/js';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The shell's script interface is reached through commands.ts alone, so that every command's
// name and shape is written down once.
const shellInterfaceBehindCommands = {
  patterns: [
    {
      group: ['**/shellInterface', '**/shellInterface.ts'],
      message: 'Call the back end through commands.ts.',
    },
  ],
};

// lib/ holds the page's rules as plain functions and data: nothing in it reaches the back end, a
// component or the shell, so each rule can be read and tested alone. The shared rule tables of
// the repository's shared/ folder are the one thing it reads from outside.
const libStaysPure = {
  patterns: [
    {
      regex: '^\\.\\./(?!\\.\\./\\.\\./shared/[^/]+\\.json$)',
      message: 'lib/ imports only lib/ and shared/ JSON: keep back-end calls and components outside it.',
    },
  ],
};

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended, reactHooks.configs.flat.recommended, jsxA11y.flatConfigs.recommended],
    languageOptions: { globals: globals.browser },
    rules: {
      'no-restricted-imports': ['error', shellInterfaceBehindCommands],
      'no-restricted-syntax': [
        'error',
        { selector: "MemberExpression[property.name='__VELQUARION__']", message: 'Only shellInterface.ts touches the shell\'s script interface.' },
      ],
      // The page plays the user's own recordings and what it made of them: there are no captions to offer.
      'jsx-a11y/media-has-caption': 'off',
    },
  },
  {
    // Control characters are what this module looks for in a name.
    files: ['src/lib/naming.ts'],
    rules: { 'no-control-regex': 'off' },
  },
  {
    // The transport's own users: the command table and the tests that stand in for the shell.
    files: ['src/commands.ts', 'src/**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-imports': 'off' },
  },
  {
    files: ['src/lib/**/*.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', libStaysPure] },
  },
  {
    files: ['src/shellInterface.ts'],
    rules: { 'no-restricted-syntax': 'off' },
  },
  {
    files: ['vite.config.ts', 'vitest.config.ts', 'prerender.ts'],
    languageOptions: { globals: globals.node },
  },
);
