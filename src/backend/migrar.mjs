// Imports an old installation into the data folder:
//
//   node src/backend/migrar.mjs <pasta antiga> <pasta de dados>
//
// The old folder holds projetos.json and, maybe, a conversas/ folder; it is
// only read. conversas/ is copied first and projetos.json last, through a
// temporary file renamed into place: projetos.json in the data folder is the
// mark of a finished import, so after any failure it is absent and the
// import is offered again at the next start.
//
// The copy holds no symbolic links: one copied as a link would let the new
// installation write into the old one's files. A link that really lands
// inside the old folder is copied as what it points to; any other (leading
// out, dangling, or looping) is skipped and named on stderr.
//
// Names are handled as bytes: a file whose name is not valid UTF-8 is still
// the person's data and arrives under the same name. FIFOs, sockets and
// devices are no data to copy (reading one could block forever): they are
// skipped and named on stderr, like the links above. Nothing copied is
// writable by group or others.
//
// Exit 0 on success, with one line on stderr per skipped entry; otherwise one
// line in Portuguese on stderr and exit 1 (2 for a wrong command line).

import {
  chmodSync, closeSync, copyFileSync, fsyncSync, lstatSync, mkdirSync, openSync, readdirSync, readFileSync,
  realpathSync, renameSync, rmSync, statSync, unlinkSync, utimesSync, writeSync,
} from 'node:fs';
import { isAbsolute, join, relative, resolve, sep } from 'node:path';

const windows = process.platform === 'win32';

// Group and others may read what is copied, never write it.
const SEM_ESCRITA_ALHEIA = 0o755;

// A path as bytes, joined with one more name (itself bytes).
function juntar(pasta, nome) {
  return Buffer.concat([pasta, Buffer.from(sep), nome]);
}

// Byte for byte as text, so that path arithmetic sees every name as it is;
// Windows names are Unicode, which Node hands over as UTF-8.
function comoTexto(caminho) {
  return caminho.toString(windows ? 'utf8' : 'latin1');
}

// Node's own realpathSync works on text and would mangle a name that is not
// UTF-8; the system's keeps the bytes. On Windows names are Unicode anyway,
// and the JavaScript one copes with drives the system's call cannot resolve.
function caminhoReal(caminho) {
  if (windows) return Buffer.from(realpathSync(caminho.toString('utf8')));
  return realpathSync.native(caminho, { encoding: 'buffer' });
}

function motivo(erro) {
  return erro?.code ?? erro?.message ?? String(erro);
}

function tipoDe(caminho) {
  try {
    const info = statSync(caminho);
    return info.isDirectory() ? 'pasta' : info.isFile() ? 'arquivo' : 'outro';
  } catch (erro) {
    if (erro.code === 'ENOENT' || erro.code === 'ENOTDIR') return 'ausente';
    throw erro;
  }
}

function lerProjetosAntigos(pastaAntiga) {
  const arquivo = join(pastaAntiga, 'projetos.json');
  if (tipoDe(arquivo) !== 'arquivo') return { erro: 'a pasta antiga não tem projetos.json' };
  let conteudo;
  try {
    conteudo = readFileSync(arquivo);
  } catch (erro) {
    return { erro: `não foi possível ler projetos.json da pasta antiga (${motivo(erro)})` };
  }
  // A half-written old file would otherwise become the mark of a finished import.
  try {
    JSON.parse(conteudo.toString('utf8'));
  } catch {
    return { erro: 'o projetos.json da pasta antiga não é um JSON válido' };
  }
  return { conteudo };
}

function ehLink(caminho) {
  try {
    return lstatSync(caminho).isSymbolicLink();
  } catch (erro) {
    if (erro.code === 'ENOENT' || erro.code === 'ENOTDIR') return false;
    throw erro;
  }
}

// The folder itself counts as inside.
function dentroDe(pasta, caminho) {
  const trecho = relative(comoTexto(pasta), comoTexto(caminho));
  return trecho === '' || (!isAbsolute(trecho) && trecho !== '..' && !trecho.startsWith(`..${sep}`));
}

function ignorar(copia, porque, nome) {
  copia.ignorados.push(`ignorado (${porque}): ${nome}`);
}

// A previous, interrupted import may have left this file behind, maybe
// read-only: it is removed rather than opened for writing, as cp with force does.
function copiarArquivo(origem, info, destino) {
  rmSync(destino, { force: true });
  copyFileSync(origem, destino);
  chmodSync(destino, info.mode & SEM_ESCRITA_ALHEIA);
  utimesSync(destino, info.atime, info.mtime);
}

function copiarPasta(copia, origem, info, destino, nome, abertas) {
  let criada = true;
  try {
    mkdirSync(destino, { mode: 0o700 });
  } catch (erro) {
    // A folder left by an interrupted import is filled again.
    if (erro.code !== 'EEXIST' || !lstatSync(destino).isDirectory()) throw erro;
    criada = false;
  }
  const itens = readdirSync(origem, { encoding: 'buffer' }).sort(Buffer.compare);
  for (const item of itens) {
    // Only for the messages: a name that is not UTF-8 shows with its bad bytes replaced.
    const nomeItem = `${nome}/${item.toString('utf8')}`;
    copiarEntrada(copia, juntar(origem, item), juntar(destino, item), nomeItem, [...abertas, origem]);
  }
  // Only now: a read-only folder would refuse its own contents.
  if (criada) chmodSync(destino, info.mode & SEM_ESCRITA_ALHEIA);
}

function especie(info) {
  if (info.isFIFO()) return 'FIFO';
  if (info.isSocket()) return 'socket';
  return 'dispositivo';
}

// `origem` lies in a folder reached by its real path, so unless it is a link
// it is its own real path; `abertas` are the real paths of the folders being
// copied around it, which a link must not lead back into.
function copiarEntrada(copia, origem, destino, nome, abertas) {
  // An older version of this script copied links as links; one left behind
  // is replaced (or just removed, if its entry is now skipped).
  if (ehLink(destino)) unlinkSync(destino);
  let info = lstatSync(origem);
  let real = origem;
  if (info.isSymbolicLink()) {
    try {
      real = caminhoReal(origem);
    } catch (erro) {
      if (erro.code === 'ENOENT' || erro.code === 'ENOTDIR') return ignorar(copia, 'link quebrado', nome);
      if (erro.code === 'ELOOP') return ignorar(copia, 'ciclo de links', nome);
      throw erro;
    }
    // Judged by where it really lands, so neither ".." nor a link in the
    // middle of the way lets it out.
    if (!dentroDe(copia.antiga, real)) return ignorar(copia, 'link para fora da pasta antiga', nome);
    info = statSync(real);
  }
  // Only a link can lead here (overlapping folders are refused before), and
  // copying the copy while it grows would never end.
  if (dentroDe(copia.destino, real)) return ignorar(copia, 'dentro da pasta de dados', nome);
  if (info.isDirectory()) {
    if (abertas.some((aberta) => aberta.equals(real))) return ignorar(copia, 'ciclo de links', nome);
    return copiarPasta(copia, real, info, destino, nome, abertas);
  }
  if (info.isFile()) return copiarArquivo(real, info, destino);
  return ignorar(copia, especie(info), nome);
}

function copiarConversas(pastaAntiga, pastaDados) {
  const origem = join(pastaAntiga, 'conversas');
  const tipo = tipoDe(origem);
  // A dangling link goes on, to be named as skipped.
  if (tipo === 'ausente' && !ehLink(origem)) return {};
  if (tipo === 'arquivo' || tipo === 'outro') return { erro: 'conversas na pasta antiga não é uma pasta' };
  try {
    const conversas = Buffer.from('conversas');
    const antiga = caminhoReal(Buffer.from(pastaAntiga));
    const destino = juntar(caminhoReal(Buffer.from(pastaDados)), conversas);
    if (tipo === 'pasta') {
      const realOrigem = caminhoReal(Buffer.from(origem));
      if (dentroDe(realOrigem, destino) || dentroDe(destino, realOrigem)) {
        return { erro: 'não foi possível copiar as conversas (a pasta de dados e a antiga se sobrepõem)' };
      }
    }
    const copia = { antiga, destino, ignorados: [] };
    copiarEntrada(copia, juntar(antiga, conversas), destino, 'conversas', []);
    return { ignorados: copia.ignorados };
  } catch (erro) {
    return { erro: `não foi possível copiar as conversas (${motivo(erro)})` };
  }
}

// Written and flushed through the one descriptor: flushing needs write
// access on Windows, which a file opened again for reading has not.
function gravarSincronizado(caminho, conteudo) {
  const fd = openSync(caminho, 'wx', 0o644);
  try {
    for (let feito = 0; feito < conteudo.length;) feito += writeSync(fd, conteudo, feito);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
}

// So that the rename survives a crash. Windows flushes no folder: opening
// one, or flushing it, is refused there (EPERM, EISDIR, EACCES), and the
// rename is already as safe as it gets.
function sincronizarPasta(pasta) {
  let fd;
  try {
    fd = openSync(pasta, 'r');
    fsyncSync(fd);
  } catch (erro) {
    if (!windows || !['EPERM', 'EISDIR', 'EACCES'].includes(erro.code)) throw erro;
  } finally {
    if (fd !== undefined) closeSync(fd);
  }
}

function gravarProjetos(pastaDados, conteudo) {
  const destino = join(pastaDados, 'projetos.json');
  const temporario = join(pastaDados, `.projetos.json.${process.pid}.tmp`);
  try {
    gravarSincronizado(temporario, conteudo);
    renameSync(temporario, destino);
    sincronizarPasta(pastaDados);
    return {};
  } catch (erro) {
    rmSync(temporario, { force: true });
    return { erro: `não foi possível gravar projetos.json (${motivo(erro)})` };
  }
}

function migrar(pastaAntiga, pastaDados) {
  if (tipoDe(pastaAntiga) !== 'pasta') return { erro: `pasta antiga não encontrada: ${pastaAntiga}` };
  const projetos = lerProjetosAntigos(pastaAntiga);
  if (projetos.erro) return projetos;
  try {
    mkdirSync(pastaDados, { recursive: true, mode: 0o700 });
  } catch (erro) {
    return { erro: `não foi possível criar a pasta de dados (${motivo(erro)})` };
  }
  const conversas = copiarConversas(pastaAntiga, pastaDados);
  if (conversas.erro) return conversas;
  const gravados = gravarProjetos(pastaDados, projetos.conteudo);
  if (gravados.erro) return gravados;
  return conversas;
}

function emUmaLinha(texto) {
  return `${texto.replace(/[\r\n]+/g, ' ')}\n`;
}

function principal(argumentos) {
  if (argumentos.length !== 2 || argumentos.some((a) => a === '')) {
    process.stderr.write('uso: node migrar.mjs <pasta antiga> <pasta de dados>\n');
    return 2;
  }
  let resultado;
  try {
    resultado = migrar(resolve(argumentos[0]), resolve(argumentos[1]));
  } catch (erro) {
    resultado = { erro: `falha inesperada na importação (${motivo(erro)})` };
  }
  if (!resultado.erro) {
    // Skipped entries are no failure, so they are named only when the import
    // stands: after a failure stderr keeps to its single line.
    for (const linha of resultado.ignorados ?? []) process.stderr.write(emUmaLinha(linha));
    return 0;
  }
  process.stderr.write(emUmaLinha(resultado.erro));
  return 1;
}

process.exitCode = principal(process.argv.slice(2));
