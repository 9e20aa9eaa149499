// Runs the import script on real folders and checks what is left behind,
// above all that a failed import never leaves projetos.json in the data folder.

import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  chmodSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, symlinkSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const script = join(dirname(fileURLToPath(import.meta.url)), '..', 'migrar.mjs');

const pastas = [];
after(() => pastas.forEach((p) => rmSync(p, { recursive: true, force: true })));

// An old installation with the given files ({caminho relativo: conteúdo}).
function cenario(arquivos) {
  const raiz = mkdtempSync(join(tmpdir(), 'dorv-migrar-'));
  pastas.push(raiz);
  const antiga = join(raiz, 'antiga');
  mkdirSync(antiga);
  for (const [caminho, conteudo] of Object.entries(arquivos)) {
    mkdirSync(dirname(join(antiga, caminho)), { recursive: true });
    writeFileSync(join(antiga, caminho), conteudo);
  }
  return { raiz, antiga, dados: join(raiz, 'base', 'dados') };
}

function migrar(...argumentos) {
  const r = spawnSync(process.execPath, [script, ...argumentos], { encoding: 'utf8' });
  return { codigo: r.status, stderr: r.stderr, stdout: r.stdout };
}

// The same with the given umask, which the script inherits.
function migrarComUmask(umask, ...argumentos) {
  const anterior = process.umask(umask);
  try {
    return migrar(...argumentos);
  } finally {
    process.umask(anterior);
  }
}

// A name that is not valid UTF-8 (Latin-1 bytes), as bytes.
function nomeLatin1(texto) {
  return Buffer.from(texto, 'latin1');
}

function emBytes(pasta, ...nomes) {
  return Buffer.concat([Buffer.from(pasta), ...nomes.flatMap((n) => [Buffer.from('/'), Buffer.from(n)])]);
}

// Every file below `pasta`, relative, with its content.
function conteudo(pasta) {
  const mapa = {};
  for (const nome of readdirSync(pasta, { recursive: true })) {
    const caminho = join(pasta, nome);
    if (statSync(caminho).isFile()) mapa[nome] = readFileSync(caminho, 'utf8');
  }
  return mapa;
}

// Like conteudo(), but a symbolic link shows as "-> alvo" instead of being
// followed (readdirSync's own recursion would follow a looping one forever).
function retrato(pasta, prefixo = '') {
  const mapa = {};
  for (const nome of readdirSync(join(pasta, prefixo)).sort()) {
    const relativo = prefixo ? `${prefixo}/${nome}` : nome;
    const caminho = join(pasta, relativo);
    const info = lstatSync(caminho);
    if (info.isSymbolicLink()) mapa[relativo] = `-> ${readlinkSync(caminho)}`;
    else if (info.isDirectory()) Object.assign(mapa, retrato(pasta, relativo));
    else mapa[relativo] = readFileSync(caminho, 'utf8');
  }
  return mapa;
}

const PROJETOS = '[{"nome":"Relatório","pasta":"/home/ana/relatório"}]';
const UM = '{"id":1}';
const VELHO = '{"id":"velho"}';
const SEGREDO = 'não faz parte da instalação antiga';

// An old installation with conversas/um.json and arquivo/velho.json, next to a
// folder fora/ that is not part of it, plus the given symbolic links
// ({caminho relativo à pasta antiga: alvo}); "<raiz>" in a target stands for
// the temporary folder, to write absolute targets.
function cenarioComLinks(links) {
  const c = cenario({ 'projetos.json': PROJETOS, 'conversas/um.json': UM, 'arquivo/velho.json': VELHO });
  mkdirSync(join(c.raiz, 'fora'));
  writeFileSync(join(c.raiz, 'fora', 'segredo.json'), SEGREDO);
  ligar(c.antiga, links, c.raiz);
  return c;
}

function ligar(pasta, links, raiz) {
  for (const [caminho, alvo] of Object.entries(links)) {
    mkdirSync(dirname(join(pasta, caminho)), { recursive: true });
    symlinkSync(alvo.replace('<raiz>', raiz), join(pasta, caminho));
  }
}

// Everything in the temporary folder but the data folder.
function foraDosDados(c) {
  const mapa = retrato(c.raiz);
  for (const nome of Object.keys(mapa)) if (nome.startsWith('base/')) delete mapa[nome];
  return mapa;
}

// Writes over every imported conversation, as the application will do later.
function alterarConversasImportadas(c) {
  for (const nome of Object.keys(retrato(c.dados))) {
    if (nome.startsWith('conversas/')) writeFileSync(join(c.dados, nome), 'alterado na pasta de dados');
  }
}

// The entries named on stderr as skipped, one line each.
function ignorados(stderr) {
  return stderr.split('\n').filter(Boolean).map((linha) => {
    assert.match(linha, /^ignorado \(.+\): /);
    return linha.replace(/^ignorado \(.+?\): /, '');
  }).sort();
}

describe('migrar.mjs', () => {
  it('copia conversas (recursivamente) e projetos.json, sem tocar na pasta antiga', () => {
    const arquivos = {
      'projetos.json': PROJETOS,
      'conversas/um.json': '{"id":1}',
      'conversas/2025/dois.json': '{"id":2}',
      'outro.txt': 'fica só na pasta antiga',
    };
    const { antiga, dados } = cenario(arquivos);
    const r = migrar(antiga, dados);
    assert.equal(r.codigo, 0, r.stderr);
    assert.equal(r.stderr, '');
    assert.deepEqual(conteudo(dados), {
      'projetos.json': PROJETOS,
      'conversas/um.json': '{"id":1}',
      'conversas/2025/dois.json': '{"id":2}',
    });
    assert.deepEqual(conteudo(antiga), arquivos);
  });

  it('importa sem conversas e repete uma importação interrompida', () => {
    const { antiga, dados } = cenario({ 'projetos.json': PROJETOS });
    // What an interrupted earlier attempt leaves: some conversations, no projetos.json.
    mkdirSync(join(dados, 'conversas'), { recursive: true });
    writeFileSync(join(dados, 'conversas', 'meia.json'), '{');
    assert.equal(migrar(antiga, dados).codigo, 0);
    assert.equal(readFileSync(join(dados, 'projetos.json'), 'utf8'), PROJETOS);
  });

  // [name, links in the old folder, conversations copied besides um.json, entries skipped]
  const links = [
    ['link relativo para um arquivo', { 'conversas/ligado.json': 'um.json' }, { 'conversas/ligado.json': UM }, []],
    ['link absoluto para um arquivo fora de conversas/', { 'conversas/velho.json': '<raiz>/antiga/arquivo/velho.json' },
      { 'conversas/velho.json': VELHO }, []],
    ['link para uma pasta, numa subpasta', { 'conversas/2025/arquivo': '../../arquivo' },
      { 'conversas/2025/arquivo/velho.json': VELHO }, []],
    ['link para fora da pasta antiga', { 'conversas/fora.json': '../../fora/segredo.json' }, {}, ['conversas/fora.json']],
    ['link que passa por outro link para fora', { ponte: '../fora', 'conversas/ponte.json': '../ponte/segredo.json' },
      {}, ['conversas/ponte.json']],
    ['link quebrado', { 'conversas/quebrado.json': 'nao-existe.json' }, {}, ['conversas/quebrado.json']],
    ['pasta que leva de volta a uma pasta acima', { 'conversas/2025/laco': '..' }, {}, ['conversas/2025/laco']],
    ['links que levam um ao outro', { 'conversas/a.json': 'b.json', 'conversas/b.json': 'a.json' },
      {}, ['conversas/a.json', 'conversas/b.json']],
  ];
  for (const [nome, ligacoes, copiadas, esperados] of links) {
    it(`copia sem links: ${nome}`, () => {
      const c = cenarioComLinks(ligacoes);
      const antes = foraDosDados(c);
      const r = migrar(c.antiga, c.dados);
      assert.equal(r.codigo, 0, r.stderr);
      assert.deepEqual(ignorados(r.stderr), esperados);
      // A link left in the data folder would show here as "-> alvo".
      assert.deepEqual(retrato(c.dados), { 'projetos.json': PROJETOS, 'conversas/um.json': UM, ...copiadas });
      alterarConversasImportadas(c);
      assert.deepEqual(foraDosDados(c), antes);
    });
  }

  it('repete a importação sobre links deixados por uma versão anterior, sem escrever através deles', () => {
    const c = cenarioComLinks({ 'conversas/arquivo': '../arquivo', 'conversas/fora.json': '../../fora/segredo.json' });
    const antes = foraDosDados(c);
    // What an interrupted import by a version that copied links as links leaves.
    ligar(c.dados, {
      'conversas/um.json': '<raiz>/antiga/conversas/um.json',
      'conversas/arquivo': '<raiz>/antiga/arquivo',
      'conversas/fora.json': '<raiz>/fora/segredo.json',
    }, c.raiz);
    const r = migrar(c.antiga, c.dados);
    assert.equal(r.codigo, 0, r.stderr);
    assert.deepEqual(ignorados(r.stderr), ['conversas/fora.json']);
    assert.deepEqual(retrato(c.dados), {
      'projetos.json': PROJETOS,
      'conversas/um.json': UM,
      'conversas/arquivo/velho.json': VELHO,
    });
    alterarConversasImportadas(c);
    assert.deepEqual(foraDosDados(c), antes);
  });

  it('copia nomes que não são UTF-8 com os mesmos bytes, e links para eles', () => {
    const c = cenario({ 'projetos.json': PROJETOS, 'conversas/um.json': UM });
    const arquivo = nomeLatin1('resumo de março, versão sé.json');
    const pasta = nomeLatin1('ação');
    mkdirSync(emBytes(c.antiga, 'conversas', pasta));
    writeFileSync(emBytes(c.antiga, 'conversas', arquivo), 'arquivo latin-1');
    writeFileSync(emBytes(c.antiga, 'conversas', pasta, arquivo), 'dentro da pasta latin-1');
    symlinkSync(arquivo, emBytes(c.antiga, 'conversas', 'ligado.json'));
    const r = migrar(c.antiga, c.dados);
    assert.equal(r.codigo, 0, r.stderr);
    assert.equal(r.stderr, '');
    const nomes = readdirSync(emBytes(c.dados, 'conversas'), { encoding: 'buffer' }).map((n) => n.toString('hex')).sort();
    assert.deepEqual(nomes, [arquivo, pasta, Buffer.from('ligado.json'), Buffer.from('um.json')]
      .map((n) => n.toString('hex')).sort());
    assert.equal(readFileSync(emBytes(c.dados, 'conversas', arquivo), 'utf8'), 'arquivo latin-1');
    assert.equal(readFileSync(emBytes(c.dados, 'conversas', pasta, arquivo), 'utf8'), 'dentro da pasta latin-1');
    assert.equal(readFileSync(emBytes(c.dados, 'conversas', 'ligado.json'), 'utf8'), 'arquivo latin-1');
    assert.ok(!lstatSync(emBytes(c.dados, 'conversas', 'ligado.json')).isSymbolicLink());
  });

  it('pula FIFOs, sockets e dispositivos, diz quais, e importa o resto', async () => {
    const c = cenario({ 'projetos.json': PROJETOS, 'conversas/um.json': UM });
    const conversas = join(c.antiga, 'conversas');
    const criar = (programa, ...argumentos) => assert.equal(spawnSync(programa, argumentos).status, 0, programa);
    criar('mkfifo', join(conversas, 'fila'));
    mkdirSync(join(conversas, 'sub'));
    criar('mkfifo', join(conversas, 'sub', 'fila'));
    symlinkSync('fila', join(conversas, 'link-para-fila'));
    const esperados = ['conversas/fila', 'conversas/link-para-fila', 'conversas/soquete', 'conversas/sub/fila'];
    // Only root may make a device node.
    if (process.getuid?.() === 0) {
      criar('mknod', join(conversas, 'nulo'), 'c', '1', '3');
      esperados.push('conversas/nulo');
    }
    const servidor = createServer();
    await new Promise((pronto) => servidor.listen(join(conversas, 'soquete'), pronto));
    let r;
    try {
      r = migrar(c.antiga, c.dados);
    } finally {
      servidor.close();
    }
    assert.equal(r.codigo, 0, r.stderr);
    assert.deepEqual(ignorados(r.stderr), esperados.sort());
    assert.match(r.stderr, /^ignorado \(FIFO\): conversas\/fila$/m);
    assert.match(r.stderr, /^ignorado \(socket\): conversas\/soquete$/m);
    assert.deepEqual(retrato(c.dados), { 'projetos.json': PROJETOS, 'conversas/um.json': UM });
  });

  it('nada copiado pode ser escrito pelo grupo ou pelos outros, qualquer que seja a umask', () => {
    const c = cenario({ 'projetos.json': PROJETOS, 'conversas/aberta/um.json': UM, 'conversas/privada.json': UM });
    chmodSync(join(c.antiga, 'conversas', 'aberta', 'um.json'), 0o666);
    chmodSync(join(c.antiga, 'conversas', 'aberta'), 0o777);
    chmodSync(join(c.antiga, 'conversas', 'privada.json'), 0o600);
    chmodSync(join(c.antiga, 'projetos.json'), 0o666);
    const r = migrarComUmask(0, c.antiga, c.dados);
    assert.equal(r.codigo, 0, r.stderr);
    const modo = (...partes) => (statSync(join(c.dados, ...partes)).mode & 0o7777).toString(8);
    assert.equal(modo(), '700', 'a pasta de dados criada');
    assert.equal(modo('..'), '700', 'a pasta acima, criada também');
    assert.equal(modo('conversas', 'aberta'), '755');
    assert.equal(modo('conversas', 'aberta', 'um.json'), '644');
    assert.equal(modo('conversas', 'privada.json'), '600');
    assert.equal(modo('projetos.json'), '644');

    // A data folder that exists keeps its mode.
    const outra = cenario({ 'projetos.json': PROJETOS });
    mkdirSync(outra.dados, { recursive: true });
    chmodSync(outra.dados, 0o755);
    assert.equal(migrarComUmask(0, outra.antiga, outra.dados).codigo, 0);
    assert.equal((statSync(outra.dados).mode & 0o7777).toString(8), '755');
  });

  const falhas = [
    ['pasta antiga inexistente', {}, (c) => [join(c.raiz, 'nao-existe'), c.dados], /pasta antiga não encontrada/],
    ['pasta antiga é um arquivo', { x: '' }, (c) => [join(c.antiga, 'x'), c.dados], /pasta antiga não encontrada/],
    ['sem projetos.json', { 'conversas/um.json': '{}' }, (c) => [c.antiga, c.dados], /não tem projetos\.json/],
    ['projetos.json quebrado', { 'projetos.json': '[{"nome":' }, (c) => [c.antiga, c.dados], /não é um JSON válido/],
    ['pasta de dados sob um arquivo', { 'projetos.json': PROJETOS }, (c) => {
      writeFileSync(join(c.raiz, 'bloqueio'), '');
      return [c.antiga, join(c.raiz, 'bloqueio', 'dados')];
    }, /não foi possível criar a pasta de dados/],
    ['conversas impossíveis de copiar', { 'projetos.json': PROJETOS, 'conversas/um.json': '{}' }, (c) => {
      mkdirSync(c.dados, { recursive: true });
      writeFileSync(join(c.dados, 'conversas'), 'um arquivo no lugar da pasta');
      return [c.antiga, c.dados];
    }, /não foi possível copiar as conversas/],
    ['um arquivo impossível de copiar', { 'projetos.json': PROJETOS, 'conversas/um.json': '{}' }, (c) => {
      mkdirSync(join(c.dados, 'conversas', 'um.json', 'ocupado'), { recursive: true });
      return [c.antiga, c.dados];
    }, /não foi possível copiar as conversas/],
    ['projetos.json impossível de gravar', { 'projetos.json': PROJETOS }, (c) => {
      mkdirSync(join(c.dados, 'projetos.json', 'ocupado'), { recursive: true });
      return [c.antiga, c.dados];
    }, /não foi possível gravar projetos\.json/],
  ];
  for (const [nome, arquivos, argumentos, motivo] of falhas) {
    it(`falha com motivo numa linha: ${nome}`, () => {
      const c = cenario(arquivos);
      const antes = conteudo(c.antiga);
      const r = migrar(...argumentos(c));
      assert.equal(r.codigo, 1);
      assert.match(r.stderr, motivo);
      assert.match(r.stderr, /^[^\n]+\n$/);
      assert.deepEqual(conteudo(c.antiga), antes);
      // No projetos.json file (and no temporary one) may be left in the data folder.
      let restantes = [];
      try {
        restantes = readdirSync(c.dados).filter((n) => n.includes('projetos'));
      } catch {}
      for (const n of restantes) assert.ok(statSync(join(c.dados, n)).isDirectory(), `sobrou ${n}`);
    });
  }

  it('recusa uma linha de comando errada', () => {
    for (const argumentos of [[], ['só-uma'], ['a', 'b', 'c']]) {
      const r = migrar(...argumentos);
      assert.equal(r.codigo, 2, argumentos.join(' '));
      assert.match(r.stderr, /^uso: /);
    }
  });
});
