// The floors of the page's code, read from its imports: each area imports only the areas under it,
// the model's own layout stays inside the model, and no module reaches itself through its imports.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const SOURCE = dirname(fileURLToPath(import.meta.url));

interface Import {
  from: string;
  /** A path under src/ for the page's own modules, else the package name as written. */
  to: string;
  /** Nothing but types: the import leaves no trace in the built page. */
  typeOnly: boolean;
  names: string[];
}

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
  });
}

const FILES = sourceFiles(SOURCE).map((path) => relative(SOURCE, path));
const KNOWN = new Set(FILES);

function resolveModule(from: string, specifier: string): string {
  if (!specifier.startsWith('.')) return specifier;
  const base = relative(SOURCE, resolve(SOURCE, dirname(from), specifier));
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts')]) if (KNOWN.has(candidate)) return candidate;
  return base;
}

function importsOf(file: string): Import[] {
  const text = readFileSync(join(SOURCE, file), 'utf8');
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: Import[] = [];
  const add = (specifier: ts.Expression | undefined, typeOnly: boolean, names: string[] = []) => {
    if (specifier && ts.isStringLiteral(specifier)) found.push({ from: file, to: resolveModule(file, specifier.text), typeOnly, names });
  };
  const visit = (node: ts.Node) => {
    if (ts.isImportDeclaration(node)) {
      const clause = node.importClause;
      const named = clause?.namedBindings && ts.isNamedImports(clause.namedBindings) ? clause.namedBindings.elements : undefined;
      const typeOnly =
        clause !== undefined &&
        (clause.isTypeOnly || (clause.name === undefined && named !== undefined && named.length > 0 && named.every((item) => item.isTypeOnly)));
      add(node.moduleSpecifier, typeOnly, named?.map((item) => (item.propertyName ?? item.name).text) ?? []);
    } else if (ts.isExportDeclaration(node)) {
      add(node.moduleSpecifier, node.isTypeOnly);
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      add(node.arguments[0], false);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

const IMPORTS = FILES.flatMap(importsOf);
const isTest = (file: string) => /\.test\.tsx?$/.test(file) || file.includes('/fixtures/');

/** The area of a module: its first folder under src/, or the file itself at the root. */
const area = (file: string) => file.split('/')[0];

const ABOVE_MODEL = ['ui', 'shell', 'sync', 'copies', 'assistance', 'proofs'];
/** Areas each area may not import, whatever it imports them for. */
const REFUSED: Readonly<Record<string, readonly string[]>> = {
  shared: ['model', 'files', 'shell', 'sync', 'copies', 'assistance', 'proofs', 'ui', 'main.tsx'],
  model: [...ABOVE_MODEL, 'files', 'main.tsx'],
  files: [...ABOVE_MODEL, 'main.tsx'],
  shell: ['ui', 'sync', 'main.tsx'],
  sync: ['ui', 'main.tsx'],
  copies: ['ui', 'main.tsx'],
  assistance: ['ui', 'main.tsx'],
  proofs: ['ui', 'main.tsx'],
  ui: ['main.tsx'],
};

const describeImport = ({ from, to }: Import) => `${from} → ${to}`;

/** The imports of the page's own modules that reach an area refused to the importing one. */
const refusedImports = (edges: readonly Import[]) =>
  edges.filter((entry) => KNOWN.has(entry.to) && REFUSED[area(entry.from)]?.includes(area(entry.to)));

/** Every circle of the import graph, each given once as the modules along it. */
function circles(edges: readonly Import[]): string[][] {
  const next = new Map<string, string[]>();
  for (const { from, to } of edges) if (KNOWN.has(to)) next.set(from, [...(next.get(from) ?? []), to]);
  const found: string[][] = [];
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const walk = (file: string) => {
    state.set(file, 'open');
    path.push(file);
    for (const to of next.get(file) ?? []) {
      if (state.get(to) === 'open') found.push([...path.slice(path.indexOf(to)), to]);
      else if (!state.has(to)) walk(to);
    }
    path.pop();
    state.set(file, 'done');
  };
  for (const file of [...next.keys()].sort()) if (!state.has(file)) walk(file);
  return found;
}

describe('the floors of the page', () => {
  it('reads the imports of every module', () => {
    // A reader that found nothing would pass every rule below.
    expect(FILES).toContain('main.tsx');
    expect(IMPORTS.filter(({ from }) => from === 'main.tsx').length).toBeGreaterThan(5);
    expect(IMPORTS.some(({ from, to, typeOnly }) => from.startsWith('ui/') && to === 'yjs' && typeOnly)).toBe(true);
  });

  it('imports only the areas under each area', () => {
    expect(refusedImports(IMPORTS).map(describeImport)).toEqual([]);
  });

  // Types of the CRDT library name the live texts the editor binds to; they leave nothing in the build,
  // so they may cross. A value would let the interface write the document itself.
  it('keeps the CRDT library out of the interface but for types', () => {
    const wrong = IMPORTS.filter(({ from, to, typeOnly }) => area(from) === 'ui' && !isTest(from) && to === 'yjs' && !typeOnly);
    expect(wrong.map(describeImport)).toEqual([]);
  });

  it('reaches the model from outside only through its export list', () => {
    const wrong = IMPORTS.filter(
      ({ from, to }) => !isTest(from) && area(from) !== 'model' && area(to) === 'model' && to !== 'model/index.ts',
    );
    expect(wrong.map(describeImport)).toEqual([]);
  });

  it('has no import circle', () => {
    expect(circles(IMPORTS).map((circle) => circle.join(' → '))).toEqual([]);
  });

  it('finds a circle and a refused import where there is one', () => {
    const edge = (from: string, to: string): Import => ({ from, to, typeOnly: true, names: [] });
    expect(circles([edge('model/work.ts', 'model/writer.ts'), edge('model/writer.ts', 'model/work.ts')])).toEqual([
      ['model/work.ts', 'model/writer.ts', 'model/work.ts'],
    ]);
    const upward = [edge('model/work.ts', 'sync/frames.ts'), edge('sync/frames.ts', 'model/work.ts'), edge('shell/startup.ts', 'ui/copy.ts')];
    expect(refusedImports(upward).map(describeImport)).toEqual(['model/work.ts → sync/frames.ts', 'shell/startup.ts → ui/copy.ts']);
  });
});
